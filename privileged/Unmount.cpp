#include "privileged/Unmount.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int waitWhileMounted(pid_t pid, const std::string& mountId) {
    constexpr long kPauseNs = 10'000'000;
    int sinceGone = -1;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
        }
        if (done < 0 && errno != EINTR) {
            return ECHILD;
        }
        if (sinceGone < 0) {
            bool listed = false;
            for (const MountInfoEntry& entry : readMountInfo()) {
                listed = listed || entry.mountId == mountId;
            }
            if (!listed) {
                sinceGone = 0;
            }
        } else if (++sinceGone > 20) {
            return 0;
        }
        const timespec pause{0, kPauseNs};
        ::nanosleep(&pause, nullptr);
    }
}

int unmountInChild(const std::string& mountPoint, int flags, const std::string& mountId) {
    const pid_t child = ::fork();
    if (child < 0) {
        return errno;
    }
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) {
            ::dup2(null, fd);
        }
        ::_exit(::umount2(mountPoint.c_str(), flags) == 0 ? 0 : errno);
    }
    return waitWhileMounted(child, mountId);
}

int forceOrDetachInChild(const std::string& path, int flags, const std::string& mountId) {
    if (unmountInChild(path, flags | MNT_FORCE, mountId) == 0) {
        return 0;
    }
    return unmountInChild(path, flags | MNT_DETACH, mountId);
}

bool isFuseMountOfUser(const MountInfoEntry& entry, unsigned uid) {
    if (entry.fileSystemType.rfind("fuse", 0) != 0) {
        return false;
    }
    return hasMountOption(entry.superOptions, "user_id=" + std::to_string(uid));
}

bool isHelperVolume(const MountInfoEntry& entry) {
    return entry.fileSystemType == "fuseblk" && entry.source.rfind("/dev/", 0) == 0 &&
           isFuseMountOfUser(entry, 0);
}

bool isDeviceGone(const MountInfoEntry& entry) {
    if (entry.source.rfind("/dev/", 0) != 0) {
        return false;
    }
    struct stat node {};
    if (::stat(entry.source.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) {
        return true;
    }
    // Another device that has taken the name is not the one that was mounted.
    return majorMinorText(node.st_rdev) != entry.majorMinor;
}

std::string describeStoppedDriver(const MountInfoEntry& mount, const std::string& proc) {
    if (mount.source.rfind("/dev/", 0) != 0) {
        return std::string();
    }
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator(proc, error)) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        bool device = false;
        bool fuse = false;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            // The name the descriptor leads to; a node that has gone reads "NAME (deleted)".
            char target[PATH_MAX];
            const ssize_t length = ::readlink(fd.path().c_str(), target, sizeof target - 1);
            const std::string name(target, length > 0 ? static_cast<size_t>(length) : 0);
            device = device || name == mount.source || name == mount.source + " (deleted)";
            fuse = fuse || name == "/dev/fuse";
        }
        if (!device || !fuse) {
            continue;
        }
        std::ifstream statFile(process.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        const size_t close = stat.rfind(')');
        const char state =
            close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        if (state != 'T' && state != 't') {
            continue;
        }
        // Its program's name as it was started (the command name is cut at 15 bytes).
        std::ifstream commandLine(process.path() / "cmdline");
        std::string name;
        std::getline(commandLine, name, '\0');
        name = name.substr(name.rfind('/') + 1);
        return escapeMountText(name, MountTextPart::Device) + " (pid " + pid + ") is stopped";
    }
    return std::string();
}

std::string describeUnmountError(int error, const MountInfoEntry& mount) {
    if (error == EBUSY) {
        if (const std::string stopped = describeStoppedDriver(mount); !stopped.empty()) {
            return "the volume's driver does not answer: " + stopped;
        }
    }
    return std::strerror(error);
}
