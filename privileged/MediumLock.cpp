#include "privileged/MediumLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

namespace {

// The lock file's name for `medium`: its text with everything but letters and digits as "-".
std::string fileNameFor(const std::string& medium) {
    std::string name = "lock-";
    for (const char c : medium) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '-';
    }
    return name;
}

// The process that holds a flock on the file `status` describes, by the kernel's list of locks;
// 0 when none is listed.
pid_t flockHolder(const struct stat& status) {
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4711 00:1a:2345 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, pid, where;
        fields >> number >> kind >> advisory >> mode >> pid >> where;
        if (kind == "FLOCK" && where == file) {
            return static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
        }
    }
    return 0;
}

}  // namespace

std::optional<MediumLock> MediumLock::take(const RunFolder& folder, const std::string& medium,
                                           std::chrono::milliseconds patience, pid_t* holder,
                                           std::string* why) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const std::string path = folder.path() + "/" + fileNameFor(medium);
    *holder = 0;
    why->clear();
    for (;;) {
        if (!folder.make(why)) {
            return std::nullopt;
        }
        FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        // ENOENT: the folder went just now, with the last helper that left it.
        if (!fd.valid() && errno != ENOENT) {
            *why = "cannot make the lock " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        struct stat opened {};
        struct stat named {};
        if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            // Held; but the holder before may have removed the file after this one opened it.
            if (::fstat(fd.get(), &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
                return MediumLock(folder, path, std::move(fd));
            }
        } else if (fd.valid() && errno != EWOULDBLOCK && errno != EINTR) {
            *why = "cannot lock " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (fd.valid() && ::fstat(fd.get(), &opened) == 0) {
                *holder = flockHolder(opened);
            }
            return std::nullopt;
        }
        const timespec pause{0, 50'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

MediumLock::~MediumLock() {
    if (fd_.valid()) {
        // Removed while still held: a waiter that opened it finds it gone and opens the next.
        ::unlink(path_.c_str());
        fd_.reset();
        folder_.removeIfEmpty();
    }
}
