#include "privileged/ExfatbarHelper.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/InstallScript.h"
#include "common/KernelPartitionName.h"
#include "privileged/BlockDevice.h"
#include "privileged/MountInfo.h"
#include "privileged/SafePath.h"
#include "privileged/Unmount.h"

namespace {

// Root's folder for volumes on their way to a caller's folder.
constexpr char kStagingFolder[] = "/run/exfatbar";

std::string shown(const std::string& path) {
    return escapeMountText(path, MountTextPart::MountPoint);
}

// Why a verb stops when another helper holds the device.
std::string busy(const std::string& device) {
    return device + " is busy: another exfatbar helper is working on it";
}

// The partition `name` (the node `device`), opened and locked for this helper alone; nothing,
// with the reason in `message`, when it is no partition or another helper holds it.
std::optional<BlockDevice> lockedPartition(const std::string& name, const std::string& device,
                                           std::string* message) {
    std::optional<BlockDevice> partition = BlockDevice::openPartition(name, message);
    if (partition && !partition->lock()) {
        *message = busy(device);
        return std::nullopt;
    }
    return partition;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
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

// The newest mount of `majorMinor` at `mountPoint`, if there is one.
std::optional<MountInfoEntry> mountOf(const std::string& majorMinor,
                                      const std::string& mountPoint) {
    const std::vector<MountInfoEntry> all = readMountInfo();
    for (auto entry = all.rbegin(); entry != all.rend(); ++entry) {
        if (entry->majorMinor == majorMinor && entry->mountPoint == mountPoint) {
            return *entry;
        }
    }
    return std::nullopt;
}

// A root-only folder on a mount of its own that is private: the kernel moves a mount only from
// under a mount that shares nothing. Removed, with its mount, when the object goes.
class StagingFolder {
  public:
    bool make(std::string* why) {
        // Another helper that has just finished may remove the shared folder between its making
        // here and the making of this one's own folder in it: then both are made again.
        std::string pattern;
        for (int tries = 0; pattern.empty(); ++tries) {
            if (::mkdir(kStagingFolder, 0700) != 0 && errno != EEXIST) {
                *why = std::string("cannot make ") + kStagingFolder + ": " + std::strerror(errno);
                return false;
            }
            struct stat status {};
            if (::lstat(kStagingFolder, &status) == 0 &&
                (!S_ISDIR(status.st_mode) || status.st_uid != 0 || (status.st_mode & 077) != 0)) {
                *why = std::string(kStagingFolder) + " is not root's private folder";
                return false;
            }
            pattern = std::string(kStagingFolder) + "/mount-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) {
                if (errno != ENOENT || tries == 3) {
                    *why = std::string("cannot make a folder in ") + kStagingFolder;
                    return false;
                }
                pattern.clear();
            }
        }
        path_ = pattern;
        if (::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, path_.c_str(), nullptr, MS_PRIVATE, nullptr) != 0) {
            *why = "cannot prepare " + path_ + ": " + std::strerror(errno);
            return false;
        }
        bound_ = true;
        return true;
    }
    ~StagingFolder() {
        // The bind, and a volume the driver may have left on it.
        for (int mounts = 0; bound_ && mounts < 4; ++mounts) {
            if (::umount2(path_.c_str(), MNT_DETACH) != 0) {
                break;
            }
        }
        if (!path_.empty()) {
            ::rmdir(path_.c_str());
            // Nothing of the helper's stays behind once no helper is at work: the shared folder
            // goes with the last folder in it (another helper's keeps it).
            ::rmdir(kStagingFolder);
        }
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool bound_ = false;
};

// The file `path` leads to, opened O_PATH, if that file is root's alone: the links on the way
// root's, in folders nobody else may change, and the file itself root's regular file that nobody
// else may write; `status` is its status. Invalid, with `why` filled, otherwise.
FileDescriptor openRootsOwnFile(const std::string& path, struct stat* status, std::string* why) {
    const std::optional<std::string> canonical = resolveRootControlledPath(path, why);
    if (!canonical) {
        return FileDescriptor();
    }
    FileDescriptor file = walkToFile(*canonical, WalkRules{0, 0}, status, why);
    if (file.valid() && (!S_ISREG(status->st_mode) || status->st_uid != 0 ||
                         (status->st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        *why = *canonical + " is not root's own file";
        return FileDescriptor();
    }
    return file;
}

// The driver at its fixed place, opened for running: every component root's own and changed by
// nobody else, links followed only where root alone controls them.
FileDescriptor openDriver(const std::string& driver, std::string* why) {
    struct stat status {};
    FileDescriptor file = openRootsOwnFile(driver, &status, why);
    if (!file.valid()) {
        *why =
            "the exFAT driver " + driver + " is not installed as root's own program (" + *why + ")";
    } else if ((status.st_mode & S_IXUSR) == 0) {
        *why = "the exFAT driver " + driver + " is not a program";
        return FileDescriptor();
    }
    return file;
}

// Runs the program open as `program` with `arguments`, a clean environment and the umask 022; its
// messages go to this program's output. Its exit status, or -1.
int runProgram(int program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* environment[] = {path, nullptr};
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::umask(022);
        ::fexecve(program, argv.data(), environment);
        ::_exit(125);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ExfatbarHelper::ExfatbarHelper(Caller caller, std::string driver)
    : caller_(std::move(caller)), driver_(std::move(driver)) {}

FileDescriptor ExfatbarHelper::openVolumesFolder(struct stat* status, std::string* why) const {
    FileDescriptor home = walkToDirectory(caller_.home, WalkRules{0, caller_.uid}, why);
    if (!home.valid()) {
        return FileDescriptor();
    }
    FileDescriptor volumes =
        openEntry(home.get(), "exfat-volumes", O_PATH | O_DIRECTORY, status, why);
    if (!volumes.valid()) {
        *why = shown(volumesFolder()) + " " + *why;
    }
    return volumes;
}

std::string ExfatbarHelper::partitionOfDevice(const std::string& device) {
    const std::string prefix = "/dev/";
    if (!startsWith(device, prefix)) {
        return std::string();
    }
    const std::string name = device.substr(prefix.size());
    return isKernelPartitionName(std::string_view(name)) ? name : std::string();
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

    // Which device: a partition by its number, free, holding exFAT; removable unless the caller
    // is an administrator.
    std::optional<BlockDevice> partition = lockedPartition(name, device, message);
    if (!partition) {
        return 1;
    }
    std::string why;
    if (partition->hasHolders()) {
        *message = device + " is part of a RAID, LVM or device-mapper volume: not mounting it";
        return 1;
    }
    if (const std::optional<std::string> twin = partition->mountedTwin()) {
        *message = device + " reads the same image as " + shown(*twin) + ": not mounting it twice";
        return 1;
    }
    if (const std::vector<MountInfoEntry> mounts = partition->mounts(); !mounts.empty()) {
        *message = device + " is already mounted at " + shown(mounts.front().mountPoint);
        return 1;
    }
    if (!partition->holdsExfat()) {
        *message = device + " holds no exFAT file system";
        return 1;
    }
    if (!anyDevice && !partition->isRemovableFor(caller_.uid)) {
        *message = device + " is not a removable disk: mounting it needs an administrator";
        return kNeedsAdministrator;
    }

    // Where: the caller's home, their exfat-volumes and its folder NAME, reached one component at
    // a time without following a link. The folder is the caller's, empty, and no mount point.
    struct stat volumesStatus {};
    FileDescriptor volumes = openVolumesFolder(&volumesStatus, &why);
    if (!volumes.valid()) {
        *message = why + ": not mounting there";
        return 1;
    }
    if (volumesStatus.st_uid != caller_.uid) {
        *message =
            shown(volumesFolder()) + " does not belong to " + caller_.name + ": not mounting there";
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
    if (pointStatus.st_dev != volumesStatus.st_dev) {
        *message = shown(mountPoint) + " is already a mount point";
        return 1;
    }
    if (!isEmptyFolder(point.get())) {
        *message = shown(mountPoint) + " is not empty: not mounting over its files";
        return 1;
    }

    // How: the driver mounts at root's folder, private to the caller and without set-user-ID
    // programs or device files; the mount is then moved onto the folder checked above, through
    // its descriptor, so that no path the caller could change is resolved again.
    FileDescriptor driver = openDriver(driver_, &why);
    if (!driver.valid()) {
        *message = why;
        return 1;
    }
    StagingFolder staging;
    if (!staging.make(&why)) {
        *message = why;
        return 1;
    }
    const std::string options = "uid=" + std::to_string(caller_.uid) +
                                ",gid=" + std::to_string(caller_.gid) + ",umask=077,nosuid,nodev";
    if (runProgram(driver.get(), {"mount.exfat", "-o", options, device, staging.path()}) != 0) {
        // The driver has said why.
        return 1;
    }
    const std::optional<MountInfoEntry> staged = mountOf(partition->majorMinor(), staging.path());
    if (!staged) {
        *message = "the exFAT driver did not mount " + device;
        return 1;
    }
    FileDescriptor volumeRoot(::open(staging.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!volumeRoot.valid() || ::move_mount(AT_FDCWD, staging.path().c_str(), point.get(), "",
                                            MOVE_MOUNT_T_EMPTY_PATH) != 0) {
        const int error = errno;
        ::umount2(staging.path().c_str(), MNT_DETACH);
        *message = "cannot move the volume to " + shown(mountPoint) + ": " + std::strerror(error);
        return 1;
    }
    // It must stand where it was meant to, as it was meant to be: nosuid and nodev, and the
    // caller's alone. A partition mounted already in another mount namespace, out of this one's
    // sight, hands the new mount that volume, with whatever owner and mode it was given there.
    const std::optional<MountInfoEntry> moved = mountOf(partition->majorMinor(), expected);
    struct stat root {};
    const bool callersAlone = ::fstat(volumeRoot.get(), &root) == 0 && root.st_uid == caller_.uid &&
                              root.st_gid == caller_.gid && (root.st_mode & 077) == 0;
    if (!moved || partition->mounts().size() != 1 ||
        !hasMountOption(moved->mountOptions, "nosuid") ||
        !hasMountOption(moved->mountOptions, "nodev") || !callersAlone) {
        ::umount2(pathOfDescriptor(volumeRoot.get()).c_str(), MNT_DETACH);
        if (!moved) {
            *message = shown(mountPoint) + " moved away while mounting: unmounted again";
        } else if (!callersAlone) {
            *message = device +
                       " came up without the owner and mode asked for (it is mounted elsewhere, "
                       "out of this helper's sight): unmounted again";
        } else {
            *message = device + " was not mounted nosuid and nodev: unmounted again";
        }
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
    struct stat volumesStatus {};
    FileDescriptor volumes = openVolumesFolder(&volumesStatus, &why);
    if (!volumes.valid()) {
        *message = why;
        return 1;
    }
    if (volumesStatus.st_uid != caller_.uid) {
        *message = shown(volumesFolder()) + " is not yours";
        return 1;
    }
    const std::vector<MountInfoEntry> mounts = readMountInfo();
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
    std::optional<BlockDevice> partition = BlockDevice::openPartition(name, &why);
    if (partition && !partition->lock()) {
        *message = busy("/dev/" + name);
        return 1;
    }
    // The folder NAME is reached through the checked exfat-volumes, and is not followed.
    const std::string target = pathOfDescriptor(volumes.get()) + "/" + name;
    const int error = unmountInChild(target, UMOUNT_NOFOLLOW, mount->mountId);
    if (error == 0) {
        return 0;
    }
    *message = describeUnmountError(error, *mount);
    if (!force) {
        return 1;
    }
    if (!isDeviceGone(*mount)) {
        *message += "; not forcing it: /dev/" + name + " is still attached";
        return 1;
    }
    const int detached = forceOrDetachInChild(target, UMOUNT_NOFOLLOW, mount->mountId);
    if (detached == 0) {
        return 0;
    }
    *message = std::strerror(detached);
    return 1;
}

int ExfatbarHelper::detach(const std::string& device, bool anyMount, std::string* message) {
    const std::string name = partitionOfDevice(device);
    if (name.empty()) {
        *message = shown(device) + " is not the device path of a partition";
        return 1;
    }
    std::optional<BlockDevice> partition = lockedPartition(name, device, message);
    if (!partition) {
        return 1;
    }
    std::string why;
    const std::vector<MountInfoEntry> mounts = partition->mounts();
    if (mounts.empty()) {
        *message = device + " is not mounted";
        return 0;
    }
    // Detached only for the exFAT mount that follows: what holds any other file system (or
    // cannot be read) stays where it is, and the mount then fails with its own message.
    if (!partition->holdsExfat()) {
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
    for (const MountInfoEntry& mount : mounts) {
        const size_t slash = mount.mountPoint.rfind('/');
        if (slash == std::string::npos || slash + 1 == mount.mountPoint.size()) {
            *message += "Unmount of " + device + " from " + shown(mount.mountPoint) + " refused\n";
            ++failures;
            continue;
        }
        FileDescriptor parent =
            walkToDirectory(slash == 0 ? "/" : mount.mountPoint.substr(0, slash), kAnyOwners, &why);
        const int error = parent.valid() ? unmountInChild(pathOfDescriptor(parent.get()) + "/" +
                                                              mount.mountPoint.substr(slash + 1),
                                                          UMOUNT_NOFOLLOW, mount.mountId)
                                         : EINVAL;
        if (error == 0) {
            *message += "Unmounted " + device + " from " + shown(mount.mountPoint) + "\n";
        } else {
            *message += "Unmount of " + device + " from " + shown(mount.mountPoint) +
                        " failed: " + (parent.valid() ? std::strerror(error) : why) + "\n";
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
    for (const char* tool :
         {"mount.exfat-fuse", "exfatfsck", "mkexfatfs", "exfatlabel", "dumpexfat", "exfatattrib"}) {
        struct stat toolStatus {};
        if (!openRootsOwnFile(*folder + "/" + tool, &toolStatus, &why).valid()) {
            *message = "the tool " + shown(*folder + "/" + tool) + " is not root's alone: " + why;
            return 1;
        }
    }
    FileDescriptor shell(::open("/bin/sh", O_PATH | O_CLOEXEC));
    const int status =
        shell.valid() ? runProgram(shell.get(), {"sh", "-c", installScriptForToolsFolder(*folder)})
                      : -1;
    if (status != 0) {
        // Never pkexec's own 126 or 127: the caller tells a refusal from a failed install by them.
        *message = "the install script stopped (status " + std::to_string(status) + ")";
        return 1;
    }
    return 0;
}
