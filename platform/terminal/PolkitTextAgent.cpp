#include "platform/terminal/PolkitTextAgent.h"

#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "common/Utf8Sequence.h"
#include "platform/terminal/TerminalText.h"

namespace {

constexpr char kEscape = '\x1b';
// What a terminal echoes of what is typed.
constexpr tcflag_t kEchoFlags = ECHO | ECHOE | ECHOK | ECHONL;
// The one prompt of pkttyagent's own, where several administrators could answer.
constexpr char kChooseIdentity[] = "Choose identity to authenticate as";

// How many bytes at the start of `text` an escape sequence takes: a control sequence (ESC "[",
// parameters, intermediates, a final byte), or ESC and one more byte. 0 when `text` ends before
// the sequence does.
size_t escapeSequenceLength(const std::string& text, size_t at) {
    if (at + 1 >= text.size()) {
        return 0;
    }
    if (text[at + 1] != '[') {
        return 2;
    }
    for (size_t i = at + 2; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x40 && byte <= 0x7E) {
            return i - at + 1;
        }
        if (byte < 0x20 || byte > 0x3F) {
            // Not a control sequence after all: ESC "[" alone goes.
            return 2;
        }
    }
    return 0;
}

// Takes from `pending` what can be shown now: escape sequences dropped, carriage returns (the
// pseudo-terminal's line ends are "\r\n") dropped. What may be the start of an escape sequence or
// of a UTF-8 character stays in `pending` for the next bytes.
std::string showable(std::string& pending) {
    std::string text;
    size_t at = 0;
    while (at < pending.size()) {
        const char c = pending[at];
        if (c == kEscape) {
            const size_t length = escapeSequenceLength(pending, at);
            if (length == 0) {
                break;
            }
            at += length;
            continue;
        }
        if (c == '\r') {
            ++at;
            continue;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(pending.data());
        if (static_cast<unsigned char>(c) >= 0x80 && pending.size() - at < 4 &&
            utf8SequenceLength(bytes + at, bytes + pending.size()) == 0) {
            // Perhaps a character cut in two: wait for the rest (at most four bytes are held).
            break;
        }
        text += c;
        ++at;
    }
    pending.erase(0, at);
    return text;
}

bool startsAuthentication(const std::string& line) {
    return line.find("==== AUTHENTICATING FOR ") != std::string::npos;
}

bool endsAuthentication(const std::string& line) {
    return line.find("==== AUTHENTICATION COMPLETE ====") != std::string::npos ||
           line.find("==== AUTHENTICATION FAILED ====") != std::string::npos ||
           line.find("==== AUTHENTICATION CANCELED ====") != std::string::npos;
}

void writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t now =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now <= 0) {
            return;
        }
        written += now;
    }
}

}  // namespace

PolkitTextAgent::~PolkitTextAgent() {
    if (relay_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t told = ::write(stop_[1], &stop, 1);
        relay_.join();
    }
    for (const int fd : {stop_[0], stop_[1], master_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool PolkitTextAgent::start(std::string* why, bool evenAsRoot) {
    if (::geteuid() == 0 && !evenAsRoot) {
        *why = "root needs no password";
        return false;
    }
    if (::isatty(terminal_) == 0) {
        *why = "the input is no terminal";
        return false;
    }
    if (::access(tool_.c_str(), X_OK) != 0) {
        *why = tool_ + " is not installed";
        return false;
    }
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* slave = master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0
                            ? ::ptsname(master_)
                            : nullptr;
    if (slave == nullptr || ::pipe2(stop_, O_CLOEXEC) != 0) {
        *why = std::string("cannot make a terminal for pkttyagent: ") + std::strerror(errno);
        return false;
    }
    const std::string slavePath = slave;
    // The agent's terminal never echoes: a password typed before the agent has turned its echo
    // off would come back as text. What is to be seen of the typing is shown by the relay.
    termios quiet{};
    if (::tcgetattr(master_, &quiet) == 0) {
        quiet.c_lflag &= ~kEchoFlags;
        ::tcsetattr(master_, TCSANOW, &quiet);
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
        // It goes with this process, however this one ends; the pseudo-terminal is its
        // controlling terminal, in a session of its own.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent || ::setsid() < 0) {
            ::_exit(0);
        }
        // Above the numbers it is to take, so that no dup2 below closes it.
        const int opened = ::open(slavePath.c_str(), O_RDWR);
        const int terminal = opened >= 0 ? ::fcntl(opened, F_DUPFD, 10) : -1;
        if (opened >= 0) {
            ::close(opened);
        }
        if (terminal < 0) {
            ::_exit(127);
        }
        ::ioctl(terminal, TIOCSCTTY, 0);
        if (ends[1] != kNotifyFd) {
            ::dup2(ends[1], kNotifyFd);
        } else {
            ::fcntl(kNotifyFd, F_SETFD, 0);
        }
        for (int fd = 0; fd <= 2; ++fd) {
            ::dup2(terminal, fd);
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
    relay_ = std::thread([this] { relay(); });
    return true;
}

void PolkitTextAgent::relay() {
    std::string pending;
    std::string line;
    bool authenticating = false;
    termios saved{};
    const auto setAuthenticating = [&](bool on) {
        if (on == authenticating) {
            return;
        }
        authenticating = on;
        if (on && ::tcgetattr(terminal_, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~kEchoFlags;
            ::tcsetattr(terminal_, TCSANOW, &quiet);
        } else if (!on) {
            ::tcsetattr(terminal_, TCSANOW, &saved);
        }
    };
    for (;;) {
        pollfd entries[3] = {{master_, POLLIN, 0},
                             {stop_[0], POLLIN, 0},
                             {terminal_, static_cast<short>(authenticating ? POLLIN : 0), 0}};
        if (::poll(entries, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (entries[1].revents != 0) {
            break;
        }
        if ((entries[2].revents & POLLIN) != 0) {
            char typed[256];
            const ssize_t got = ::read(terminal_, typed, sizeof typed);
            if (got > 0) {
                writeAll(master_, QByteArray(typed, got));
                // Only the choice of an identity is shown as it is typed; anything else the
                // agent asks for (a password, a code) is never shown.
                if (line.rfind(kChooseIdentity, 0) == 0) {
                    writeAll(output_, terminalText(QString::fromUtf8(typed, got), true));
                }
            }
        }
        if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        char written[4096];
        const ssize_t got = ::read(master_, written, sizeof written);
        if (got <= 0) {
            // The agent has gone.
            break;
        }
        pending.append(written, static_cast<size_t>(got));
        const std::string text = showable(pending);
        // Whole lines tell when an authentication begins and ends; a prompt is shown at once.
        for (const char c : text) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (startsAuthentication(line)) {
                setAuthenticating(true);
            } else if (endsAuthentication(line)) {
                setAuthenticating(false);
            }
            line.clear();
        }
        writeAll(output_, terminalText(QString::fromUtf8(text), true));
    }
    setAuthenticating(false);
}
