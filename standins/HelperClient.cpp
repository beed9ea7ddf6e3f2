/*
 * Carries out the helper's verbs for the programs in this folder, either by running the helper
 * directly when this process is root or by going through pkexec otherwise. run picks the road. On
 * the pkexec road, requestInChild may first try a password-free request and collect its output,
 * and becomePkexec replaces this process with pkexec while a forked copy relays its output. Every
 * line that reaches the user passes through passOnLine, which rewrites pkexec's refusals with
 * explainPkexecLine and appends the optional note. Standard output is flushed before any fork or
 * exec so buffered text is neither written twice nor lost.
 */
#include "standins/HelperClient.h"

#include "privileged/ChildProcess.h"
#include "privileged/ExfatbarHelper.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The prefix pkexec puts before each refusal; the text after it names the reason.
constexpr char kPkexecRefusal[] = "Error executing command as another user: ";

// The folder of this program, links resolved.
std::string ownFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so one byte is kept spare and only `length` bytes are
    // used; on failure the folder is empty.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    std::string folder(path, static_cast<size_t>(length));
    return folder.substr(0, folder.rfind('/'));
}

// Prints one line of the helper's or pkexec's, pkexec's refusals explained, and the note for it.
void passOnLine(const std::string& line, const std::string& verb,
                const std::function<std::string(const std::string&)>& note) {
    const std::string explained = explainPkexecLine(line, verb);
    if (!explained.empty()) {
        std::fputs((explained + "\n").c_str(), stdout);
    }
    // The note is given the raw line, not the explained one.
    const std::string added = note ? note(line) : std::string();
    if (!added.empty()) {
        std::fputs((added + "\n").c_str(), stdout);
    }
}

// Copies what arrives on `in` to standard output, line by line, as passOnLine does.
[[noreturn]] void passOn(int in, const std::string& verb,
                         const std::function<std::string(const std::string&)>& note) {
    // If fdopen fails the loop is skipped and the process still exits with 0.
    FILE* input = ::fdopen(in, "r");
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    while (input != nullptr && (length = ::getline(&line, &capacity, input)) >= 0) {
        // getline's length includes the newline, which is dropped so that passOnLine sees the bare
        // line.
        std::string text(line, static_cast<size_t>(length));
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        passOnLine(text, verb, note);
    }
    // _exit skips stdio's own flushing and the exit handlers of this forked copy, so the output is
    // flushed by hand first.
    std::fflush(stdout);
    ::_exit(0);
}

// The pointers stay valid only while `argv` lives; execv wants char* and a closing null entry.
std::vector<char*> pointersTo(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string explainPkexecLine(const std::string& line, const std::string& verb) {
    // rfind(…, 0) == 0 tests for a prefix; sizeof counts the closing NUL, hence the minus one.
    if (line.rfind(kPkexecRefusal, 0) == 0) {
        const std::string reason = line.substr(sizeof kPkexecRefusal - 1);
        if (reason.rfind("Not authorized", 0) == 0) {
            // "mount" and "mount-system" start with "mount"; "unmount" and "force-unmount" contain
            // "unmount"; anything else (the detach verbs) reads as unmounting a partition.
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
    // An empty text tells passOnLine to print nothing for this line.
    if (line == "This incident has been reported." || line.empty()) {
        return std::string();
    }
    return line;
}

bool HelperClient::isRoot() {
    return ::geteuid() == 0;
}

int HelperClient::runAsRoot(const std::vector<std::string>& argv) {
    ChildProcess helper = ChildProcess::execute(argv.front(), argv, currentEnvironment());
    // The helper keeps its own deadlines.
    const std::optional<int> status =
        helper.started() ? helper.waitUntil(ChildProcess::Clock::time_point::max()) : std::nullopt;
    // An exit status of 125 counts, like no status at all, as a helper that never started.
    if (!status || *status == 125) {
        std::printf("the exfatbar helper cannot be started: %s\n", argv.front().c_str());
        return 1;
    }
    return *status;
}

std::vector<std::string> HelperClient::pkexecCommand(
    const std::string& verb, const std::vector<std::string>& arguments) const {
    // --disable-internal-agent keeps pkexec from falling back to its own text agent, so only a
    // running polkit agent can answer.
    std::vector<std::string> argv = {pkexec_, "--disable-internal-agent", installedHelper_, verb};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

int HelperClient::requestInChild(const std::string& verb, const std::vector<std::string>& arguments,
                                 std::string* output) {
    int ends[2];
    // The write end goes to pkexec as its output; this process closes its own copy so that read
    // reaches end of file once pkexec and its children have closed theirs.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    ChildProcess child = ChildProcess::execute(pkexec_, pkexecCommand(verb, arguments),
                                               currentEnvironment(), ends[1]);
    ::close(ends[1]);
    if (!child.started()) {
        ::close(ends[0]);
        return -1;
    }
    char buffer[4096];
    // Reads until end of file, retrying after EINTR and stopping on any other error.
    for (ssize_t got = 0; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            output->append(buffer, static_cast<size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(ends[0]);
    const std::optional<int> status = child.waitUntil(ChildProcess::Clock::time_point::max());
    // Both a failed wait and 125 are reported as -1, which run treats as a failure to start.
    return status && *status != 125 ? *status : -1;
}

int HelperClient::becomePkexec(const std::string& verb, const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::printf("cannot start pkexec: %s\n", std::strerror(errno));
        return 1;
    }
    // Flushed before fork so buffered text is not written by both processes.
    std::fflush(stdout);
    const pid_t passer = ::fork();
    if (passer < 0) {
        std::printf("cannot start pkexec: %s\n", std::strerror(errno));
        return 1;
    }
    if (passer == 0) {
        ::close(ends[1]);
        // passOn never returns, so the forked copy stops here.
        passOn(ends[0], verb, note_);
    }
    // This process becomes pkexec, its output going to the one that passes it on.
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    const std::vector<std::string> argv = pkexecCommand(verb, arguments);
    std::vector<char*> pointers = pointersTo(argv);
    ::execv(pkexec_.c_str(), pointers.data());
    // Reached only when execv fails; standard output is already the pipe, so the passing process
    // prints this line.
    std::printf("cannot start pkexec: %s\n", std::strerror(errno));
    std::fflush(stdout);
    return 1;
}

int HelperClient::run(const std::string& verb, const std::vector<std::string>& arguments,
                      const std::string& administratorsVerb) {
    // Flushed first so nothing buffered earlier is lost when this process becomes pkexec.
    std::fflush(stdout);
    if (asRoot_) {
        // The helper built beside the stand-ins (a build tree), else the installed one.
        const std::string beside = ownFolder() + "/exfatbar-helper";
        // If ownFolder is empty, `beside` is "/exfatbar-helper", which is tried like any other
        // path.
        const std::string helper = ::access(beside.c_str(), X_OK) == 0 ? beside : installedHelper_;
        std::vector<std::string> argv = {helper, verb};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        int status = runAsRoot(argv);
        // A second run is made only when the helper answers with kNeedsAdministrator and another
        // verb was given.
        if (status == ExfatbarHelper::kNeedsAdministrator && !administratorsVerb.empty()) {
            argv[1] = administratorsVerb;
            status = runAsRoot(argv);
        }
        return status;
    }
    if (::access(pkexec_.c_str(), X_OK) != 0) {
        std::printf("pkexec is not installed: exfatbar cannot ask for the right to %s\n",
                    verb.c_str());
        return 1;
    }
    if (::access(installedHelper_.c_str(), X_OK) != 0) {
        std::printf("the exfatbar helper is not installed at %s\n", installedHelper_.c_str());
        return 1;
    }
    if (administratorsVerb.empty()) {
        return becomePkexec(verb, arguments);
    }
    std::string output;
    // With an administrator's verb to fall back on, the password-free verb is tried first in a
    // child.
    const int status = requestInChild(verb, arguments, &output);
    if (status == ExfatbarHelper::kNeedsAdministrator) {
        return becomePkexec(administratorsVerb, arguments);
    }
    // Nobody could be asked for the child (an agent that serves exfatbar's own process alone, as
    // a terminal's does): the same request again, as exfatbar's child, where it answers.
    if (status == 127 &&
        output.find(std::string(kPkexecRefusal) + "No authentication agent") != std::string::npos) {
        // The same verb again, this time with pkexec as this process, where the agent that serves
        // this process can answer.
        return becomePkexec(verb, arguments);
    }
    if (status < 0) {
        std::printf("cannot start pkexec: %s\n", pkexec_.c_str());
        return 1;
    }
    for (size_t start = 0; start < output.size();) {
        // find gives npos for the last piece without a newline, which min turns into the end of
        // the output; a closing newline leaves `start` at the end, so no empty line follows.
        const size_t end = std::min(output.find('\n', start), output.size());
        passOnLine(output.substr(start, end - start), verb, note_);
        start = end + 1;
    }
    std::fflush(stdout);
    return status;
}
