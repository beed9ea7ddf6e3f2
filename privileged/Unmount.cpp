#include "privileged/Unmount.h"

#include <cerrno>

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
