/*
 * Runs umount2 in a child process with a deadline, reads the mount table to see whether a mount
 * has left it, and finds a stopped FUSE driver by scanning /proc. unmountInChild is the core:
 * forceOrDetachInChild calls it twice, and it polls isStillMounted and describeStoppedDriver while
 * it waits. The describe functions turn its UnmountOutcome, or an errno, into the messages the
 * helper reports.
 */
#include "privileged/Unmount.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "privileged/ChildProcess.h"
#include "privileged/SafePath.h"

// Rereads the whole table on every call and matches on the mount id alone, so a mount that has
// gone and come back under a new id counts as gone.
bool isStillMounted(const std::string& mountId, const std::string& mountInfo) {
    for (const MountInfoEntry& entry : readMountInfo(mountInfo)) {
        if (entry.mountId == mountId) {
            return true;
        }
    }
    return false;
}

UnmountOutcome unmountInChild(int folder, const std::string& name, int flags,
                              const MountInfoEntry& mount) {
    // With a descriptor, the child reaches the folder by /proc/self/fd/N, not by the folder's own
    // path, which is not looked up again.
    const std::string path = folder == AT_FDCWD ? name : pathOfDescriptor(folder) + "/" + name;
    // The child's exit status carries umount2's result: 0, or the errno it failed with.
    ChildProcess child =
        ChildProcess::start([&] { return ::umount2(path.c_str(), flags) == 0 ? 0 : errno; },
                            ChildProcess::kDiscardOutput, folder == AT_FDCWD ? -1 : folder);
    if (!child.started()) {
        return {errno, ""};
    }
    std::string stopped;
    int checks = 0;
    // The predicate ends the wait early only when the mount has left the table and a stopped
    // driver is found; status is then empty, as it is at the deadline.
    const std::optional<int> status =
        child.waitUntil(ChildProcess::Clock::now() + kUnmountDeadline, [&] {
            // Every tenth of a second: out of the table, and its driver stopped?
            if (++checks % 10 != 0 || isStillMounted(mount.mountId)) {
                return false;
            }
            stopped = describeStoppedDriver(mount.source);
            return !stopped.empty();
        });
    if (status) {
        return {*status, ""};
    }
    // Whether the wait ended at the deadline or early, a mount still in the table means the
    // unmount has not happened.
    if (isStillMounted(mount.mountId)) {
        return {ETIMEDOUT, ""};
    }
    // The mount left the table but no stopped driver was found, so the deadline passed while the
    // driver was still busy.
    if (stopped.empty()) {
        stopped = "not within " + std::to_string(kUnmountDeadline.count()) + " s";
    }
    return {0, stopped};
}

UnmountOutcome forceOrDetachInChild(int folder, const std::string& name, int flags,
                                    const MountInfoEntry& mount) {
    // Any error from the forced try, not only EBUSY, falls through to the lazy detach.
    const UnmountOutcome forced = unmountInChild(folder, name, flags | MNT_FORCE, mount);
    if (forced.error == 0) {
        return forced;
    }
    return unmountInChild(folder, name, flags | MNT_DETACH, mount);
}

bool isFuseMountOfUser(const MountInfoEntry& entry, unsigned uid) {
    // The prefix matches "fuse", "fuseblk" and subtypes such as "fuse.sshfs".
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
    // A node that is missing or no longer a block device counts as gone.
    if (::stat(entry.source.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) {
        return true;
    }
    // Another device that has taken the name is not the one that was mounted.
    return majorMinorText(node.st_rdev) != entry.majorMinor;
}

std::string describeStoppedDriver(const std::string& device, const std::string& proc) {
    if (device.rfind("/dev/", 0) != 0) {
        return std::string();
    }
    std::error_code error;
    // With the error_code overloads, an unreadable directory gives an empty loop rather than an
    // exception.
    for (const auto& process : std::filesystem::directory_iterator(proc, error)) {
        const std::string pid = process.path().filename().string();
        // Skips entries such as "self" that are not process ids.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        bool holdsDevice = false;
        bool fuse = false;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            // The name the descriptor leads to; a node that has gone reads "NAME (deleted)".
            char target[PATH_MAX];
            // readlink does not terminate the text; a failure gives -1 and so an empty name.
            const ssize_t length = ::readlink(fd.path().c_str(), target, sizeof target - 1);
            const std::string name(target, length > 0 ? static_cast<size_t>(length) : 0);
            holdsDevice = holdsDevice || name == device || name == device + " (deleted)";
            fuse = fuse || name == "/dev/fuse";
        }
        // A driver must hold both the device and /dev/fuse; either alone is some other process.
        if (!holdsDevice || !fuse) {
            continue;
        }
        std::ifstream statFile(process.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        const size_t close = stat.rfind(')');
        // The state follows ") ": in "4711 (mount.exfat) T 1 ..." it is 'T'. 'T' is stopped and
        // 't' is stopped by tracing.
        const char state =
            close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        if (state != 'T' && state != 't') {
            continue;
        }
        // Its program's name as it was started (the command name is cut at 15 bytes).
        std::ifstream commandLine(process.path() / "cmdline");
        std::string name;
        std::getline(commandLine, name, '\0');
        // Without a '/', rfind gives npos, and npos + 1 is 0, which keeps the whole name.
        name = name.substr(name.rfind('/') + 1);
        return escapeMountText(name, MountTextPart::Device) + " (pid " + pid + ") is stopped";
    }
    return std::string();
}

std::string describeUnmountError(int error, const MountInfoEntry& mount) {
    if (error == EBUSY) {
        if (const std::string stopped = describeStoppedDriver(mount.source); !stopped.empty()) {
            return "the volume's driver does not answer: " + stopped;
        }
    }
    if (error == ETIMEDOUT) {
        return "the unmount did not finish within " + std::to_string(kUnmountDeadline.count()) +
               " s";
    }
    return std::strerror(error);
}

std::string describeUnfinishedUnmount(const UnmountOutcome& outcome) {
    // Relies on the exact wording that describeStoppedDriver produces, so the kill -CONT hint
    // appears only for a stopped driver.
    const bool stopped = outcome.unfinished.find(") is stopped") != std::string::npos;
    return "the volume has left the mount table, but its driver has not let it go yet: " +
           outcome.unfinished + "; leave the disk in until it has" +
           (stopped ? " (an administrator lets a stopped driver go on with kill -CONT)" : "");
}
