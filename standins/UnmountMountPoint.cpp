#include "standins/UnmountMountPoint.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "privileged/ChildProcess.h"
#include "privileged/MountInfo.h"
#include "privileged/Unmount.h"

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
    std::vector<std::string> argv = {tool, "-u"};
    if (lazily) {
        argv.push_back("-z");
    }
    argv.push_back("--");
    argv.push_back(mountPoint);
    ChildProcess child = ChildProcess::execute(tool, argv, currentEnvironment());
    if (!child.started()) {
        reason = std::string(tool) + ": " + std::strerror(errno);
        return false;
    }
    // The user's own FUSE driver may never answer the last request (stopped): the mount is
    // released once it has left the table.
    int sinceGone = 0;
    const std::optional<int> status =
        child.waitUntil(ChildProcess::Clock::now() + kUnmountDeadline, [&] {
            sinceGone = isStillMounted(mountId) ? 0 : sinceGone + 1;
            return sinceGone > 20;
        });
    if (status ? *status == 0 : !isStillMounted(mountId)) {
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
    const UnmountOutcome outcome = unmountInChild(AT_FDCWD, mountPoint, 0, *mount);
    if (outcome.error == 0) {
        return outcome.unfinished.empty() ? std::string() : describeUnfinishedUnmount(outcome);
    }
    const int error = outcome.error;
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
        const UnmountOutcome detached = forceOrDetachInChild(AT_FDCWD, mountPoint, 0, *mount);
        if (detached.error == 0) {
            return std::string();
        }
        reason = describeUnmountError(detached.error, *mount);
    }
    return reason;
}
