/*
 * Starts child processes in a process group of their own, with /dev/null as input, a chosen output
 * and no other inherited descriptors, and waits for or kills them. start forks and runs a function
 * in the child. execute builds argv and envp first, then runs a program by path or by descriptor.
 * The returned object polls waitpid until a deadline and can kill the whole group, and reaped_
 * makes later waits and kills do nothing once the child is collected.
 */
#include "privileged/ChildProcess.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

// What a new program expects: no signal blocked, none ignored (an exec keeps both).
void resetSignals() {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        ::signal(signal, SIG_DFL);
    }
}

// The pointers point into `texts`, which must outlive them unchanged; a final null ends the list,
// as execve requires.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::vector<std::string> cleanEnvironment() {
    // Only PATH is set, to the system folders.
    return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    return variables;
}

ChildProcess ChildProcess::start(const std::function<int()>& body, int output, int keep) {
    const pid_t pid = ::fork();
    // In the parent. A failed fork gives a negative pid, which waitUntil and killGroup treat as
    // nothing to wait for or kill.
    if (pid != 0) {
        if (pid > 0) {
            // Set on both sides, so that the group exists whichever runs first.
            ::setpgid(pid, pid);
        }
        return ChildProcess(pid);
    }
    ::setpgid(0, 0);
    resetSignals();
    // Standard input becomes /dev/null whenever it opens, and kDiscardOutput reuses that same
    // descriptor for output.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
    }
    if (output == kDiscardOutput) {
        output = null;
    }
    // A negative output, which is also what kDiscardOutput becomes when /dev/null could not be
    // opened, leaves standard output and error as inherited.
    if (output >= 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
    }
    // Everything else goes, whatever was opened without close-on-exec; `keep` (a program to run)
    // goes with the exec.
    if (keep > STDERR_FILENO) {
        ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(keep) - 1, 0);
        ::fcntl(keep, F_SETFD, FD_CLOEXEC);
        ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
    } else {
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
    }
    ::_exit(body());
}

ChildProcess ChildProcess::execute(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environment, int output,
                                   int programFd, const std::function<void()>& prepare) {
    // Everything the child needs is made before the fork: it only runs the program.
    std::vector<char*> argv = pointersTo(arguments);
    // The lambda captures argv and envp by reference, which holds because start runs it in the
    // child before execute returns.
    std::vector<char*> envp = pointersTo(environment);
    return start(
        [&] {
            ::umask(022);
            if (prepare) {
                prepare();
            }
            // fexecve runs the file the descriptor already holds open, so what runs cannot change
            // with the path; start keeps that descriptor open until the exec.
            if (programFd >= 0) {
                ::fexecve(programFd, argv.data(), envp.data());
            } else {
                ::execve(program.c_str(), argv.data(), envp.data());
            }
            // Reached only when the exec failed, and 125 becomes the child's exit status.
            return 125;
        },
        output, programFd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_) {
    // The moved-from object gets pid -1, so its waits and kills do nothing.
    other.pid_ = -1;
}

std::optional<int> ChildProcess::waitUntil(Clock::time_point deadline,
                                           const std::function<bool()>& giveUp) {
    if (pid_ <= 0 || reaped_) {
        return std::nullopt;
    }
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            // A child killed by signal 9 gives 128 + 9 = 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // EINTR retries. Any other error marks the child reaped and gives nothing.
        if (done < 0 && errno != EINTR) {
            reaped_ = true;
            return std::nullopt;
        }
        // Checked after each poll, so even a deadline already past gets one waitpid that can
        // collect a child that has exited.
        if (Clock::now() >= deadline || (giveUp && giveUp())) {
            return std::nullopt;
        }
        // Polls every 10 ms.
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

void ChildProcess::killGroup() {
    // The negative pid signals the whole group set up in start; the second kill also reaches the
    // child itself should it no longer be in that group.
    if (pid_ <= 0 || reaped_) {
        return;
    }
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    // One stuck in the kernel goes only when the kernel lets it; nobody waits for it long.
    waitUntil(Clock::now() + std::chrono::milliseconds(100));
}
