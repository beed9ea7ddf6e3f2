#include "helpers/Unmount.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

// What became of a process that unmounts: its exit status, or 0 once the mount `mountId` has left
// the mount table and the process still has not ended. The kernel takes a mount out of the table
// before the volume's driver has answered the last request; a driver that has stopped never
// answers, and the process that unmounts waits in the kernel where no signal reaches it. The
// volume is unmounted all the same, and nobody waits for that process any longer: it ends
// whenever the kernel lets it.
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

}  // namespace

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

namespace {

// The FUSE tool that releases a user's mount, at the places Debian installs it; no search.
const char* fuseReleaseTool() {
    for (const char* path :
         {"/usr/bin/fusermount3", "/bin/fusermount3", "/usr/bin/fusermount", "/bin/fusermount"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return nullptr;
}

// Runs the FUSE tool with its output going to ours; true when it reported success.
bool releaseFuseMount(const std::string& mountPoint, const std::string& mountId, bool lazily,
                      std::string& reason) {
    const char* tool = fuseReleaseTool();
    if (tool == nullptr) {
        reason = "no fusermount tool is installed";
        return false;
    }
    std::vector<const char*> argv = {tool, "-u"};
    if (lazily) {
        argv.push_back("-z");
    }
    argv.push_back("--");
    argv.push_back(mountPoint.c_str());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, tool, nullptr, nullptr, const_cast<char* const*>(argv.data()), environ);
    if (error != 0) {
        reason = std::string(tool) + ": " + std::strerror(error);
        return false;
    }
    if (waitWhileMounted(pid, mountId) == 0) {
        return true;
    }
    reason = std::string(tool) + " could not release the mount";
    return false;
}

}  // namespace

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

std::string unmountMountPoint(const std::string& mountPoint, bool force) {
    const std::vector<MountInfoEntry> mounts = readMountInfo();
    const MountInfoEntry* mount = latestMountAt(mounts, mountPoint);
    if (mount == nullptr) {
        return "not currently mounted";
    }
    const int error = unmountInChild(mountPoint, 0, mount->mountId);
    if (error == 0) {
        return std::string();
    }
    // Forcing aborts a FUSE volume's connection and a file system's pending writes: it is only
    // for a volume whose disk has gone, where nothing can be written any more anyway.
    const bool forcing = force && isDeviceGone(*mount);
    if (error == EPERM && ::geteuid() != 0 && isFuseMountOfUser(*mount, ::getuid())) {
        std::string reason;
        if (releaseFuseMount(mountPoint, mount->mountId, false, reason) ||
            (forcing && releaseFuseMount(mountPoint, mount->mountId, true, reason))) {
            return std::string();
        }
        return reason;
    }
    std::string reason = std::strerror(error);
    if (force && !forcing) {
        return reason +
               "; not forcing it: " + escapeMountText(mount->source, MountTextPart::Device) +
               " is still attached";
    }
    if (forcing) {
        const int detached = forceOrDetachInChild(mountPoint, 0, mount->mountId);
        if (detached == 0) {
            return std::string();
        }
        reason = std::strerror(detached);
    }
    return reason;
}
