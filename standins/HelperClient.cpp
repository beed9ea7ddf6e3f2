#include "standins/HelperClient.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char kPkexec[] = "/usr/bin/pkexec";
constexpr char kPkexecRefusal[] = "Error executing command as another user: ";

// The folder of this program, links resolved.
std::string ownFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    std::string folder(path, static_cast<size_t>(length));
    return folder.substr(0, folder.rfind('/'));
}

// Copies what arrives on `in` to standard output, line by line, pkexec's refusals explained.
[[noreturn]] void passOn(int in, const std::string& verb,
                         const std::function<std::string(const std::string&)>& note) {
    FILE* input = ::fdopen(in, "r");
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    while (input != nullptr && (length = ::getline(&line, &capacity, input)) >= 0) {
        std::string text(line, static_cast<size_t>(length));
        const bool ended = !text.empty() && text.back() == '\n';
        if (ended) {
            text.pop_back();
        }
        const std::string explained = explainPkexecLine(text, verb);
        if (!explained.empty()) {
            std::fputs((explained + "\n").c_str(), stdout);
        }
        const std::string added = note ? note(text) : std::string();
        if (!added.empty()) {
            std::fputs((added + "\n").c_str(), stdout);
        }
    }
    std::fflush(stdout);
    ::_exit(0);
}

}  // namespace

std::string explainPkexecLine(const std::string& line, const std::string& verb) {
    if (line.rfind(kPkexecRefusal, 0) == 0) {
        const std::string reason = line.substr(sizeof kPkexecRefusal - 1);
        if (reason.rfind("Not authorized", 0) == 0) {
            const std::string what = verb.rfind("mount", 0) == 0 ? "mount this partition"
                                     : verb.find("unmount") != std::string::npos
                                         ? "eject this volume"
                                         : "unmount this partition";
            return "not authorized: polkit does not let you " + what;
        }
        if (reason.rfind("Request dismissed", 0) == 0) {
            return "the request for a password was dismissed";
        }
        if (reason.rfind("No authentication agent found", 0) == 0) {
            return "no polkit authentication agent is running to ask for a password";
        }
        return "pkexec: " + reason;
    }
    if (line == "This incident has been reported." || line.empty()) {
        return std::string();
    }
    return line;
}

int HelperClient::runAsRoot(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv.front().c_str(), nullptr, nullptr, pointers.data(), environ) !=
        0) {
        std::printf("the exfatbar helper cannot be started: %s\n", argv.front().c_str());
        return 1;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return 1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int HelperClient::run(const std::string& verb, const std::vector<std::string>& arguments) {
    std::fflush(stdout);
    if (::geteuid() == 0) {
        // The helper built beside the stand-ins (a build tree), else the installed one.
        const std::string beside = ownFolder() + "/exfatbar-helper";
        std::vector<std::string> argv = {
            ::access(beside.c_str(), X_OK) == 0 ? beside : installedHelper_, verb};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runAsRoot(argv);
    }
    if (::access(kPkexec, X_OK) != 0) {
        std::printf("pkexec is not installed: exfatbar cannot ask for the right to %s\n",
                    verb.c_str());
        return 1;
    }
    if (::access(installedHelper_.c_str(), X_OK) != 0) {
        std::printf("the exfatbar helper is not installed at %s\n", installedHelper_.c_str());
        return 1;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::printf("cannot start pkexec: %s\n", std::strerror(errno));
        return 1;
    }
    const pid_t passer = ::fork();
    if (passer < 0) {
        std::printf("cannot start pkexec: %s\n", std::strerror(errno));
        return 1;
    }
    if (passer == 0) {
        ::close(ends[1]);
        passOn(ends[0], verb, note_);
    }
    // This process becomes pkexec, its output going to the one that passes it on.
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    std::vector<std::string> argv = {kPkexec, "--disable-internal-agent", installedHelper_, verb};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    ::execv(kPkexec, pointers.data());
    std::printf("cannot start pkexec: %s\n", std::strerror(errno));
    std::fflush(stdout);
    return 1;
}
