#include "privileged/ExfatbarHelper.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/InstallScript.h"
#include "common/KernelPartitionName.h"
#include "privileged/BlockDevice.h"
#include "privileged/ChildProcess.h"
#include "privileged/MediumLock.h"
#include "privileged/MountInfo.h"
#include "privileged/StagingFolder.h"
#include "privileged/Unmount.h"
#include "privileged/VolumeDriver.h"

namespace {

std::string shown(const std::string& path) {
    return escapeMountText(path, MountTextPart::MountPoint);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// NAME of "/dev/NAME", or empty.
std::string partitionOfDevice(const std::string& device) {
    const std::string prefix = "/dev/";
    if (!startsWith(device, prefix)) {
        return std::string();
    }
    const std::string name = device.substr(prefix.size());
    return isKernelPartitionName(std::string_view(name)) ? name : std::string();
}

// A partition and the lock of the bytes beneath it, held while the object lives.
struct LockedPartition {
    BlockDevice partition;
    MediumLock lock;
};

// The lock of `partition`'s bytes; nothing, with the reason in `message`, when another helper
// holds it all the while or it cannot be made.
std::optional<LockedPartition> lockPartition(BlockDevice partition, const RunFolder& runFolder,
                                             std::string* message) {
    pid_t holder = 0;
    std::string why;
    std::optional<MediumLock> lock = MediumLock::take(runFolder, partition.medium(),
                                                      ExfatbarHelper::kLockPatience, &holder, &why);
    if (!lock) {
        *message = !why.empty() ? why
                                : "/dev/" + partition.name() + " is busy: another exfatbar helper" +
                                      (holder != 0 ? " (pid " + std::to_string(holder) + ")" : "") +
                                      " is working on it, and gives up within a minute; try "
                                      "again then";
        return std::nullopt;
    }
    return LockedPartition{std::move(partition), std::move(*lock)};
}

// The partition `name`, opened and locked; nothing, with the reason in `message`, when it is no
// partition or cannot be locked.
std::optional<LockedPartition> openAndLock(const std::string& name, const SystemRoots& roots,
                                           const RunFolder& runFolder, std::string* message) {
    std::optional<BlockDevice> partition = BlockDevice::openPartition(name, message, roots);
    if (!partition) {
        return std::nullopt;
    }
    return lockPartition(std::move(*partition), runFolder, message);
}

// Whether the folder `fd` (open for reading) holds nothing.
bool isEmptyFolder(int fd) {
    const int copy = ::dup(fd);
    DIR* folder = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (folder == nullptr) {
        if (copy >= 0) {
            ::close(copy);
        }
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(folder);
    return empty;
}

}  // namespace

bool ExfatbarHelper::stopRequested() {
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) != 0) {
        return false;
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        if (sigismember(&pending, signal) == 1) {
            return true;
        }
    }
    return false;
}

ExfatbarHelper::ExfatbarHelper(Caller caller) : ExfatbarHelper(std::move(caller), Places()) {}

ExfatbarHelper::ExfatbarHelper(Caller caller, Places places)
    : caller_(std::move(caller)), places_(std::move(places)) {}

FileDescriptor ExfatbarHelper::openVolumesFolder(std::string* why) const {
    struct stat status {};
    FileDescriptor home = walkToDirectory(caller_.home, WalkRules{0, caller_.uid}, why);
    if (!home.valid()) {
        return FileDescriptor();
    }
    FileDescriptor volumes =
        openEntry(home.get(), "exfat-volumes", O_PATH | O_DIRECTORY, &status, why);
    if (!volumes.valid()) {
        *why = shown(volumesFolder()) + " " + *why;
    } else if (status.st_uid != caller_.uid) {
        *why = shown(volumesFolder()) + " does not belong to " + caller_.name;
        return FileDescriptor();
    }
    return volumes;
}

int ExfatbarHelper::mount(const std::string& device, const std::string& mountPoint, bool anyDevice,
                          std::string* message) {
    // What: a partition of the accepted names, and the one mount point exfatbar ever uses.
    const std::string name = partitionOfDevice(device);
    if (name.empty()) {
        *message = shown(device) + " is not the device path of a partition";
        return 1;
    }
    const std::string expected = volumesFolder() + "/" + name;
    if (mountPoint != expected) {
        *message =
            shown(mountPoint) + " is not " + shown(expected) + ": exfatbar mounts there only";
        return 1;
    }

    // Where: the caller's home, their exfat-volumes and its folder NAME, reached one component at
    // a time without following a link. The folder is the caller's, empty, and no mount point (its
    // mount differs from its folder's, even for a bind mount of the same file system).
    std::string why;
    FileDescriptor volumes = openVolumesFolder(&why);
    if (!volumes.valid()) {
        *message = why + ": not mounting there";
        return 1;
    }
    struct stat pointStatus {};
    FileDescriptor point =
        openEntry(volumes.get(), name, O_RDONLY | O_DIRECTORY, &pointStatus, &why);
    if (!point.valid()) {
        *message = shown(mountPoint) + " " + why + ": not mounting there";
        return 1;
    }
    if (pointStatus.st_uid != caller_.uid) {
        *message =
            shown(mountPoint) + " does not belong to " + caller_.name + ": not mounting there";
        return 1;
    }
    const std::optional<std::uint64_t> pointMount = mountIdOf(point.get());
    if (!pointMount || pointMount != mountIdOf(volumes.get())) {
        *message = shown(mountPoint) + " is already a mount point";
        return 1;
    }
    if (!isEmptyFolder(point.get())) {
        *message = shown(mountPoint) + " is not empty: not mounting over its files";
        return 1;
    }

    // Which device: a partition by its number, free, holding exFAT; removable unless the caller
    // is an administrator. Decided under the lock of the bytes beneath it, which every helper
    // takes, and held until the volume stands where it belongs.
    std::optional<LockedPartition> locked =
        openAndLock(name, places_.roots, places_.runFolder, message);
    if (!locked) {
        return 1;
    }
    const BlockDevice& partition = locked->partition;
    // What a helper killed outright left mounted at its staging folder, out of every verb's reach.
    StagingFolder::removeAbandoned(places_.runFolder);
    if (partition.hasHolders()) {
        *message = device + " is part of a RAID, LVM or device-mapper volume: not mounting it";
        return 1;
    }
    if (const std::optional<std::string> twin = partition.mountedTwin()) {
        *message = device + " reads the same bytes as " + shown(*twin) + ": not mounting it twice";
        return 1;
    }
    if (const std::vector<MountInfoEntry> mounts = partition.mounts(); !mounts.empty()) {
        *message = device + " is already mounted at " + shown(mounts.front().mountPoint);
        return 1;
    }
    if (const std::string stopped = describeStoppedDriver(device); !stopped.empty()) {
        *message = device + " is still held by the driver of its last mount, " + stopped +
                   ": an administrator lets it go on with kill -CONT, or the disk is pulled out";
        return 1;
    }
    // Read as they are: what a device over the same bytes wrote since this one last read them is
    // not in this one's cache.
    std::string uncached;
    if (!partition.writeOutCaches(&uncached)) {
        *message = "cannot write out what /dev/" + uncached + " keeps of the bytes of " + device +
                   ": not mounting it";
        return 1;
    }
    if (!partition.holdsExfat()) {
        *message = device + " holds no exFAT file system";
        return 1;
    }
    if (!anyDevice && !partition.isRemovableFor(caller_.uid)) {
        *message = device + " is not a removable disk: mounting it needs an administrator";
        return kNeedsAdministrator;
    }

    // How: the driver mounts at root's folder, private to the caller and without set-user-ID
    // programs or device files, outside the caller's session; the mount is checked there and then
    // moved onto the folder checked above, through its descriptor, so that no path the caller
    // could change is resolved again.
    const std::optional<VolumeDriver> driver = VolumeDriver::open(places_.driver, &why);
    if (!driver) {
        *message = why;
        return 1;
    }
    StagingFolder staging(places_.runFolder);
    if (!staging.make(&why)) {
        *message = why;
        return 1;
    }
    if (stopRequested()) {
        *message = "stopped before mounting " + device + ": nothing was mounted";
        return 1;
    }
    const std::string options = "uid=" + std::to_string(caller_.uid) +
                                ",gid=" + std::to_string(caller_.gid) + ",umask=077,nosuid,nodev";
    if (driver->mount(name, device, options, staging.path(), SystemScope(places_.scope),
                      &ExfatbarHelper::stopRequested, message) != 0) {
        return 1;
    }

    // Checked where it stands now, before anyone can reach it: the one mount of the device, with
    // no other device over the same bytes mounted meanwhile, nosuid and nodev, and the caller's
    // alone. A partition mounted already in another mount namespace, out of this one's sight,
    // hands the new mount that volume, with whatever owner and mode it was given there.
    const std::vector<MountInfoEntry> mounts = partition.mounts();
    FileDescriptor volumeRoot(::open(staging.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat root {};
    const bool callersAlone = volumeRoot.valid() && ::fstat(volumeRoot.get(), &root) == 0 &&
                              root.st_uid == caller_.uid && root.st_gid == caller_.gid &&
                              (root.st_mode & 077) == 0;
    if (mounts.size() != 1 || mounts.front().mountPoint != staging.path()) {
        *message = "the exFAT driver did not mount " + device + " where it was asked to";
        return 1;
    }
    if (const std::optional<std::string> twin = partition.mountedTwin()) {
        *message = device + " reads the same bytes as " + shown(*twin) +
                   ", mounted meanwhile: unmounted again";
        return 1;
    }
    if (!hasMountOption(mounts.front().mountOptions, "nosuid") ||
        !hasMountOption(mounts.front().mountOptions, "nodev")) {
        *message = device + " was not mounted nosuid and nodev: unmounted again";
        return 1;
    }
    if (!callersAlone) {
        *message = device +
                   " came up without the owner and mode asked for (it is mounted elsewhere, out "
                   "of this helper's sight): unmounted again";
        return 1;
    }
    if (stopRequested()) {
        *message = "stopped while mounting " + device + ": unmounted again";
        return 1;
    }
    if (::move_mount(AT_FDCWD, staging.path().c_str(), point.get(), "", MOVE_MOUNT_T_EMPTY_PATH) !=
        0) {
        *message = "cannot move the volume to " + shown(mountPoint) + ": " + std::strerror(errno);
        return 1;
    }
    return 0;
}

int ExfatbarHelper::unmount(const std::string& mountPoint, bool force, std::string* message) {
    const std::string prefix = volumesFolder() + "/";
    const std::string name = startsWith(mountPoint, prefix) ? mountPoint.substr(prefix.size()) : "";
    if (!isKernelPartitionName(std::string_view(name))) {
        *message = shown(mountPoint) + " is not a volume of " + shown(volumesFolder());
        return 1;
    }
    std::string why;
    FileDescriptor volumes = openVolumesFolder(&why);
    if (!volumes.valid()) {
        *message = why;
        return 1;
    }
    // The bytes beneath it locked while it is unmounted, where its device is still there: a disk
    // that has gone has none to lock.
    std::optional<BlockDevice> attached = BlockDevice::openPartition(name, &why, places_.roots);
    const std::optional<LockedPartition> locked =
        attached ? lockPartition(std::move(*attached), places_.runFolder, message) : std::nullopt;
    if (attached && !locked) {
        return 1;
    }
    StagingFolder::removeAbandoned(places_.runFolder);
    const std::vector<MountInfoEntry> mounts = readMountInfo(places_.roots.mountInfo);
    const MountInfoEntry* mount = latestMountAt(mounts, mountPoint);
    if (mount == nullptr) {
        *message = "not currently mounted";
        return 1;
    }
    // Only a volume of this helper's, from /dev/NAME.
    if (!isHelperVolume(*mount) || mount->source != "/dev/" + name) {
        *message = shown(mountPoint) + " is not a volume exfatbar mounted";
        return 1;
    }
    // The folder NAME is reached through the checked exfat-volumes, and is not followed.
    UnmountOutcome outcome = unmountInChild(volumes.get(), name, UMOUNT_NOFOLLOW, *mount);
    if (outcome.error != 0) {
        *message = describeUnmountError(outcome.error, *mount);
        if (!force) {
            return 1;
        }
        if (!isDeviceGone(*mount)) {
            *message += "; not forcing it: /dev/" + name + " is still attached";
            return 1;
        }
        outcome = forceOrDetachInChild(volumes.get(), name, UMOUNT_NOFOLLOW, *mount);
        if (outcome.error != 0) {
            *message = describeUnmountError(outcome.error, *mount);
            return 1;
        }
    }
    if (!outcome.unfinished.empty()) {
        *message = describeUnfinishedUnmount(outcome);
        return 1;
    }
    SystemScope(places_.scope).removeIfEmpty();
    return 0;
}

int ExfatbarHelper::detach(const std::string& device, bool anyMount, std::string* message) {
    const std::string name = partitionOfDevice(device);
    if (name.empty()) {
        *message = shown(device) + " is not the device path of a partition";
        return 1;
    }
    std::optional<LockedPartition> locked =
        openAndLock(name, places_.roots, places_.runFolder, message);
    if (!locked) {
        return 1;
    }
    StagingFolder::removeAbandoned(places_.runFolder);
    const std::vector<MountInfoEntry> mounts = locked->partition.mounts();
    if (mounts.empty()) {
        *message = device + " is not mounted";
        return 0;
    }
    // Detached only for the exFAT mount that follows: what holds any other file system (or
    // cannot be read) stays where it is, and the mount then fails with its own message.
    if (!locked->partition.holdsExfat()) {
        *message = device + " holds no exFAT file system: its mounts are left alone";
        return 1;
    }
    if (!anyMount) {
        for (const MountInfoEntry& mount : mounts) {
            if (!isUsersOwnMountPoint(mount.mountPoint, caller_.name, volumesFolder())) {
                *message = device + " is also mounted at " + shown(mount.mountPoint) +
                           ", which is not yours: detaching it needs an administrator";
                return kNeedsAdministrator;
            }
        }
    }
    int failures = 0;
    std::string why;
    for (const MountInfoEntry& mount : mounts) {
        const size_t slash = mount.mountPoint.rfind('/');
        std::string said;
        if (slash == std::string::npos || slash + 1 == mount.mountPoint.size()) {
            said = "refused";
        } else if (stopRequested()) {
            said = "not tried: stopped";
        } else {
            FileDescriptor parent = walkToDirectory(
                slash == 0 ? "/" : mount.mountPoint.substr(0, slash), kAnyOwners, &why);
            const UnmountOutcome outcome =
                parent.valid() ? unmountInChild(parent.get(), mount.mountPoint.substr(slash + 1),
                                                UMOUNT_NOFOLLOW, mount)
                               : UnmountOutcome{EINVAL, ""};
            said = !parent.valid()       ? "failed: " + why
                   : outcome.error != 0  ? "failed: " + describeUnmountError(outcome.error, mount)
                   : !outcome.finished() ? "unfinished: " + describeUnfinishedUnmount(outcome)
                                         : "";
        }
        if (said.empty()) {
            *message += "Unmounted " + device + " from " + shown(mount.mountPoint) + "\n";
        } else {
            *message +=
                "Unmount of " + device + " from " + shown(mount.mountPoint) + " " + said + "\n";
            ++failures;
        }
    }
    if (!message->empty() && message->back() == '\n') {
        message->pop_back();
    }
    return failures == 0 ? 0 : 1;
}

int ExfatbarHelper::installTools(const std::string& toolsFolder, std::string* message) {
    // The folder and every tool in it root's alone: whoever else could put a file there would
    // have root install it where root runs it.
    std::string why;
    const std::optional<std::string> folder = resolveRootControlledPath(toolsFolder, &why);
    FileDescriptor opened =
        folder ? walkToDirectory(*folder, WalkRules{0, 0}, &why) : FileDescriptor();
    struct stat folderStatus {};
    if (opened.valid() && (::fstat(opened.get(), &folderStatus) != 0 ||
                           (folderStatus.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        why = *folder + " may be changed by others";
        opened = FileDescriptor();
    }
    if (!opened.valid()) {
        *message = "the tools folder " + shown(toolsFolder) + " is not root's alone: " + why;
        return 1;
    }
    for (const char* tool : kExfatTools) {
        struct stat toolStatus {};
        if (!openRootsOwnFile(*folder + "/" + tool, &toolStatus, &why).valid()) {
            *message = "the tool " + shown(*folder + "/" + tool) + " is not root's alone: " + why;
            return 1;
        }
    }
    FileDescriptor shell(::open("/bin/sh", O_PATH | O_CLOEXEC));
    if (!shell.valid() || stopRequested()) {
        *message = "the install script did not start";
        return 1;
    }
    ChildProcess child =
        ChildProcess::execute("/bin/sh", {"sh", "-c", installScriptForToolsFolder(*folder)},
                              cleanEnvironment(), -1, shell.get());
    const std::optional<int> status =
        child.waitUntil(ChildProcess::Clock::now() + kInstallDeadline);
    if (!status) {
        child.killGroup();
        *message = "the install script did not finish within " +
                   std::to_string(kInstallDeadline.count()) + " s";
        return 1;
    }
    if (*status != 0) {
        // Never pkexec's own 126 or 127: the caller tells a refusal from a failed install by them.
        *message = "the install script stopped (status " + std::to_string(*status) + ")";
        return 1;
    }
    return 0;
}
