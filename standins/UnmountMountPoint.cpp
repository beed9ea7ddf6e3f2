#include "standins/UnmountMountPoint.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <spawn.h>
#include <unistd.h>

#include "privileged/MountInfo.h"
#include "privileged/Unmount.h"

extern char** environ;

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
    std::string reason = describeUnmountError(error, *mount);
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
