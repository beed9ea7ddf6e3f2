/*
 * Opens a partition by its kernel name, checks the name against /dev and sysfs, and answers
 * questions about it from sysfs, mountinfo and its backing extent. openPartition is the only way
 * to build one: it fixes the name, device number, disk and extent once, and keeps the /dev node
 * open for holdsExfat and the cache flush. mountedTwin and writeOutCaches compare other block
 * devices' extents with this one's. When the extent cannot be followed, no twin is reported and
 * only this node's cache is flushed.
 */
#include "privileged/BlockDevice.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FirstLine.h"
#include "common/KernelPartitionName.h"
#include "privileged/ExfatBootSector.h"
#include "privileged/RemovableDisk.h"
#include "privileged/SafePath.h"

namespace {

// The last component of `path` and the one before it.
std::pair<std::string, std::string> lastTwoComponents(const std::string& path) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos) {
        return {std::string(), path};
    }
    // For "../../devices/pci0/block/sdb/sdb1", last is the slash before "sdb1" and before is the
    // slash before "sdb", giving {"sdb", "sdb1"}.
    const size_t before = path.rfind('/', last == 0 ? 0 : last - 1);
    const size_t start = before == std::string::npos ? 0 : before + 1;
    return {path.substr(start, last - start), path.substr(last + 1)};
}

}  // namespace

std::optional<BlockDevice> BlockDevice::openPartition(const std::string& name, std::string* why,
                                                      const SystemRoots& roots) {
    // The name is checked before it is joined into any path below /dev.
    if (!isKernelPartitionName(std::string_view(name))) {
        *why = "\"" + name + "\" is not the name of a partition";
        return std::nullopt;
    }
    // /dev is opened once as a directory without following a link, and the node is both looked up
    // and opened relative to it, so both steps see the same directory.
    FileDescriptor dev(
        ::open((roots.dev + "/dev").c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // With AT_SYMLINK_NOFOLLOW, a symbolic link at /dev/NAME is examined itself, so it fails the
    // block device test below.
    if (!dev.valid() || ::fstatat(dev.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        *why = "/dev/" + name + " does not exist";
        return std::nullopt;
    }
    if (!S_ISBLK(status.st_mode)) {
        *why = "/dev/" + name + " is not a block device";
        return std::nullopt;
    }
    BlockDevice device;
    device.name_ = name;
    device.roots_ = roots;
    device.majorMinor_ = majorMinorText(status.st_rdev);
    device.node_ = FileDescriptor(
        ::openat(dev.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    // The opened node must carry the device number fstatat saw, so a node replaced between the two
    // calls is refused.
    if (!device.node_.valid() || ::fstat(device.node_.get(), &opened) != 0 ||
        opened.st_rdev != status.st_rdev) {
        *why = "/dev/" + name + " cannot be opened";
        return std::nullopt;
    }
    // The kernel's own name for that device number must be the one given.
    char link[PATH_MAX];
    // /sys/dev/block/MAJ:MIN is a link into the device tree: its last component is the kernel's
    // name for the device and, for a partition, the one before it is its disk.
    const ssize_t length = ::readlink(device.sysDevice().c_str(), link, sizeof link - 1);
    if (length <= 0) {
        *why = "the kernel does not know /dev/" + name;
        return std::nullopt;
    }
    const auto [disk, kernelName] =
        lastTwoComponents(std::string(link, static_cast<size_t>(length)));
    // A /dev node named sdb1 that carries another device's number, such as sdc1's, is refused
    // here.
    if (kernelName != name) {
        *why = "/dev/" + name + " is the kernel's " + kernelName;
        return std::nullopt;
    }
    // Only a partition's sysfs folder has a partition file, so a whole disk such as sdb fails
    // here.
    if (::access((device.sysDevice() + "/partition").c_str(), F_OK) != 0) {
        *why = "/dev/" + name + " is not a partition";
        return std::nullopt;
    }
    device.disk_ = disk;
    // Nothing when the backing cannot be followed; medium, isRemovableFor, mountedTwin and
    // writeOutCaches each handle that case.
    device.extent_ = backingExtentOf(roots, device.majorMinor_);
    return device;
}

std::string BlockDevice::sysDevice() const {
    return roots_.sys + "/sys/dev/block/" + majorMinor_;
}

std::string BlockDevice::medium() const {
    // Falls back to the device number, as "device 8:17", so the lock still has a name of its own.
    return extent_ ? extent_->medium : "device " + majorMinor_;
}

bool BlockDevice::hasHolders() const {
    std::error_code error;
    std::filesystem::directory_iterator holders(sysDevice() + "/holders", error);
    // A holders folder that is missing or cannot be read counts as no holders.
    return !error && holders != std::filesystem::directory_iterator();
}

bool BlockDevice::isRemovableFor(uid_t uid) const {
    if (isRemovableDisk(roots_, majorMinor_)) {
        return true;
    }
    // Otherwise only a loop device over a file qualifies: its disk's name starts with "loop" and
    // its extent's medium with "file ".
    if (disk_.rfind("loop", 0) != 0 || !extent_ || extent_->medium.rfind("file ", 0) != 0) {
        return false;
    }
    // A loop device of the user's own: its image is a file of theirs, reached without following
    // a link, and is the very file the loop device reads (same file system and inode).
    const std::string backing =
        firstLine(roots_.sys + "/sys/block/" + disk_ + "/loop/backing_file");
    std::string why;
    struct stat image {};
    // The image's device and inode must form the same "file DEV:INO" text as the extent, so a path
    // that now names a different file from the one the kernel reads is refused.
    return walkToFile(backing, kAnyOwners, &image, &why).valid() && S_ISREG(image.st_mode) &&
           image.st_uid == uid &&
           extent_->medium ==
               "file " + std::to_string(image.st_dev) + ":" + std::to_string(image.st_ino);
}

std::optional<std::string> BlockDevice::mountedTwin() const {
    if (!extent_) {
        return std::nullopt;
    }
    for (const MountInfoEntry& mount : readMountInfo(roots_.mountInfo)) {
        // Major 0: no block device (tmpfs, FUSE of a user's, ...).
        if (mount.majorMinor == majorMinor_ || mount.majorMinor.rfind("0:", 0) == 0) {
            continue;
        }
        // Each mount's extent is followed anew, so this partition mounted under another node, or a
        // loop device over it, is found.
        const std::optional<BackingExtent> other = backingExtentOf(roots_, mount.majorMinor);
        if (other && other->overlaps(*extent_)) {
            // Named as the kernel names it, whatever the mount calls its source.
            char resolved[PATH_MAX];
            // When sysfs cannot resolve the number, the message names the number instead, as
            // /dev/8:17.
            const std::string node =
                ::realpath((roots_.sys + "/sys/dev/block/" + mount.majorMinor).c_str(), resolved) !=
                        nullptr
                    ? std::filesystem::path(resolved).filename().string()
                    : mount.majorMinor;
            return "/dev/" + node + " at " + mount.mountPoint;
        }
    }
    return std::nullopt;
}

std::vector<MountInfoEntry> BlockDevice::mounts() const {
    std::vector<MountInfoEntry> found;
    const std::vector<MountInfoEntry> all = readMountInfo(roots_.mountInfo);
    // Walked from the end of mountinfo, so mounts listed later come first.
    for (auto entry = all.rbegin(); entry != all.rend(); ++entry) {
        if (entry->majorMinor == majorMinor_) {
            found.push_back(*entry);
        }
    }
    return found;
}

bool BlockDevice::holdsExfat() const {
    return ::holdsExfat(node_.get());
}

bool BlockDevice::writeOutCaches(std::string* failed) const {
    if (!extent_) {
        // Without an extent, only this node's own buffers are flushed.
        return ::ioctl(node_.get(), BLKFLSBUF, 0) == 0;
    }
    // The list includes this device itself. The first device that cannot be opened as the named
    // block device, or cannot be flushed, ends the loop, and the devices after it are not flushed.
    for (const auto& [majorMinor, name] : blockDevicesOver(roots_, *extent_)) {
        FileDescriptor node(::open((roots_.dev + "/dev/" + name).c_str(),
                                   O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        // The node found by name in /dev must carry the number sysfs gave for that name; anything
        // else counts as a failure.
        if (!node.valid() || ::fstat(node.get(), &status) != 0 || !S_ISBLK(status.st_mode) ||
            majorMinorText(status.st_rdev) != majorMinor ||
            ::ioctl(node.get(), BLKFLSBUF, 0) != 0) {
            *failed = name;
            return false;
        }
    }
    return true;
}
