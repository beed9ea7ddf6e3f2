#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A child process that holds nothing of its parent's but descriptors 0 to 2 (its input from
// /dev/null): no lock, no device and no staging folder of the helper's stays open in a program
// that may live as long as a mount, or hang in the kernel. It leads a process group of its own,
// so that what it starts can be ended with it, and it starts with no signal blocked or ignored.
// Used by the helper for root's programs (the FUSE driver, the install script) and its unmounts,
// and by the stand-ins for pkexec and fusermount.
class ChildProcess {
  public:
    using Clock = std::chrono::steady_clock;
    // For `output`: the child's output goes to /dev/null, not to its parent's readers (a child
    // that may stay in the kernel must not keep their pipe open).
    static constexpr int kDiscardOutput = -2;

    // Runs `body` in a child; what it returns is the child's exit status. `output`, unless -1
    // (ours), becomes the child's standard output and error; `keep`, unless -1, stays open until
    // an exec.
    // A child that could not be started (check started()) has no process.
    static ChildProcess start(const std::function<int()>& body, int output = -1, int keep = -1);
    // Runs `program` (a path, or the program open as `programFd` when that is not -1) with
    // `arguments` (its name first) and `environment`, umask 022, after `prepare` (in the child):
    // exec's status 125 when it cannot be run.
    static ChildProcess execute(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment, int output = -1,
                                int programFd = -1, const std::function<void()>& prepare = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    // A child that has not been waited for to its end is left to end on its own (one stuck in the
    // kernel cannot be waited for); it holds nothing of this process's.
    ~ChildProcess() = default;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits until the child ends: its exit status (128 + the signal that ended it). Nothing when
    // `deadline` came first, or `giveUp` (asked every 10 ms) said true: the child then still runs.
    std::optional<int> waitUntil(Clock::time_point deadline,
                                 const std::function<bool()>& giveUp = {});
    // Kills the child's whole process group, and reaps the child if it goes within a moment.
    void killGroup();

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// The environment root's programs get: a fixed PATH and nothing of the caller's.
std::vector<std::string> cleanEnvironment();
// This process's own environment, for the programs a stand-in runs as the user.
std::vector<std::string> currentEnvironment();
