#include "privileged/BackingExtent.h"

#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FileDescriptor.h"
#include "common/FirstLine.h"
#include "privileged/MountInfo.h"
#include "privileged/SafePath.h"

namespace {

constexpr std::uint64_t kSector = 512;
// Loop devices over loop devices: no chain on a real machine is longer.
constexpr int kDeepest = 8;

std::uint64_t number(const std::string& path) {
    return std::strtoull(firstLine(path).c_str(), nullptr, 10);
}

// The block device node in /dev (below `devRoot`) that is the file `device`:`inode`, if any: the
// node a loop device over a block device was given, when its path no longer leads there.
std::optional<dev_t> blockNodeInDev(const std::string& devRoot, std::uint64_t device,
                                    std::uint64_t inode) {
    DIR* folder = ::opendir((devRoot + "/dev").c_str());
    if (folder == nullptr) {
        return std::nullopt;
    }
    std::optional<dev_t> found;
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISBLK(status.st_mode) && static_cast<std::uint64_t>(status.st_dev) == device &&
            static_cast<std::uint64_t>(status.st_ino) == inode) {
            found = status.st_rdev;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

std::optional<BackingExtent> extentOf(const SystemRoots& roots, const std::string& majorMinor,
                                      int depth) {
    if (depth > kDeepest) {
        return std::nullopt;
    }
    char resolved[PATH_MAX];
    if (::realpath((roots.sys + "/sys/dev/block/" + majorMinor).c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    const std::string folder = resolved;
    const std::uint64_t length = number(folder + "/size") * kSector;
    if (::access((folder + "/partition").c_str(), F_OK) == 0) {
        // A partition: its place on its disk, the folder above it.
        const std::string disk = folder.substr(0, folder.rfind('/'));
        std::optional<BackingExtent> extent = extentOf(roots, firstLine(disk + "/dev"), depth + 1);
        if (extent) {
            extent->start += number(folder + "/start") * kSector;
            extent->length = length;
        }
        return extent;
    }
    if (::access((folder + "/loop").c_str(), F_OK) != 0) {
        return BackingExtent{"disk " + majorMinor, 0, length};
    }
    // A loop device: what it reads, as the kernel has it (a path may name another file now).
    const std::string name = folder.substr(folder.rfind('/') + 1);
    FileDescriptor node(::open((roots.dev + "/dev/" + name).c_str(),
                               O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat nodeStatus {};
    loop_info64 info{};
    if (!node.valid() || ::fstat(node.get(), &nodeStatus) != 0 || !S_ISBLK(nodeStatus.st_mode) ||
        majorMinorText(nodeStatus.st_rdev) != majorMinor ||
        ::ioctl(node.get(), LOOP_GET_STATUS64, &info) != 0) {
        return std::nullopt;
    }
    // Over a block device (losetup /dev/sdb1, losetup -P /dev/loop3): the bytes of that device.
    // Its node is found by the path the loop device was given, walked without entering a FUSE
    // file system, or else among the nodes of /dev.
    std::optional<dev_t> below;
    std::string why;
    struct stat backing {};
    if (walkToFile(firstLine(folder + "/loop/backing_file"), kAnyOwners, &backing, &why).valid() &&
        static_cast<std::uint64_t>(backing.st_dev) == info.lo_device &&
        static_cast<std::uint64_t>(backing.st_ino) == info.lo_inode) {
        if (S_ISBLK(backing.st_mode)) {
            below = backing.st_rdev;
        }
    } else {
        below = blockNodeInDev(roots.dev, info.lo_device, info.lo_inode);
    }
    if (below) {
        std::optional<BackingExtent> extent = extentOf(roots, majorMinorText(*below), depth + 1);
        if (extent) {
            extent->start += info.lo_offset;
            extent->length = length;
        }
        return extent;
    }
    return BackingExtent{
        "file " + std::to_string(info.lo_device) + ":" + std::to_string(info.lo_inode),
        info.lo_offset, length};
}

}  // namespace

std::optional<BackingExtent> backingExtentOf(const SystemRoots& roots,
                                             const std::string& majorMinor) {
    return extentOf(roots, majorMinor, 0);
}

std::vector<std::pair<std::string, std::string>> blockDevicesOver(const SystemRoots& roots,
                                                                  const BackingExtent& extent) {
    std::vector<std::pair<std::string, std::string>> found;
    DIR* devices = ::opendir((roots.sys + "/sys/class/block").c_str());
    if (devices == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(devices)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string majorMinor = firstLine(roots.sys + "/sys/class/block/" + name + "/dev");
        const std::optional<BackingExtent> other =
            majorMinor.empty() ? std::nullopt : backingExtentOf(roots, majorMinor);
        if (other && other->overlaps(extent)) {
            found.emplace_back(majorMinor, name);
        }
    }
    ::closedir(devices);
    return found;
}
