#include "platform/linux/PolkitTextAgent.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

PolkitTextAgent::~PolkitTextAgent() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool PolkitTextAgent::start(std::string* why) {
    if (::geteuid() == 0) {
        *why = "root needs no password";
        return false;
    }
    if (::isatty(STDIN_FILENO) == 0) {
        *why = "the input is no terminal";
        return false;
    }
    if (::access(tool_.c_str(), X_OK) != 0) {
        *why = tool_ + " is not installed";
        return false;
    }
    // The agent closes the write end of this pipe once it has registered (or ends, when it
    // cannot): the read end then sees its end.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        *why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    constexpr int kNotifyFd = 3;
    const std::string process = "--process=" + std::to_string(::getpid());
    const std::string notify = "--notify-fd=" + std::to_string(kNotifyFd);
    std::vector<char*> argv = {const_cast<char*>(tool_.c_str()), const_cast<char*>(process.c_str()),
                               const_cast<char*>(notify.c_str()), nullptr};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // It goes with this process, however this one ends. No process group of its own: it
        // stays in the terminal's foreground group, to read the password there.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(0);
        }
        if (ends[1] == kNotifyFd) {
            ::fcntl(kNotifyFd, F_SETFD, 0);
        } else {
            ::dup2(ends[1], kNotifyFd);
        }
        ::execv(tool_.c_str(), argv.data());
        ::_exit(127);
    }
    const int error = errno;
    ::close(ends[1]);
    if (pid_ < 0) {
        ::close(ends[0]);
        *why = std::string("cannot start pkttyagent: ") + std::strerror(error);
        return false;
    }
    pollfd entry{ends[0], POLLIN, 0};
    const int ready = ::poll(&entry, 1, 5'000);
    ::close(ends[0]);
    int status = 0;
    if (ready <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
        if (ready > 0) {
            pid_ = -1;
        }
        *why = "pkttyagent could not register with polkit";
        return false;
    }
    return true;
}
