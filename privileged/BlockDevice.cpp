#include "privileged/BlockDevice.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FirstLine.h"
#include "common/KernelPartitionName.h"
#include "privileged/ExfatBootSector.h"

namespace {

// The last component of `path` and the one before it.
std::pair<std::string, std::string> lastTwoComponents(const std::string& path) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos) {
        return {std::string(), path};
    }
    const size_t before = path.rfind('/', last == 0 ? 0 : last - 1);
    const size_t start = before == std::string::npos ? 0 : before + 1;
    return {path.substr(start, last - start), path.substr(last + 1)};
}

// The file a loop device reads, by device and inode; nothing when it reads none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> loopBacking(int dev,
                                                                   const std::string& loop) {
    FileDescriptor fd(::openat(dev, loop.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    loop_info64 info{};
    if (!fd.valid() || ::ioctl(fd.get(), LOOP_GET_STATUS64, &info) != 0) {
        return std::nullopt;
    }
    return std::pair<std::uint64_t, std::uint64_t>{info.lo_device, info.lo_inode};
}

}  // namespace

std::optional<BlockDevice> BlockDevice::openPartition(const std::string& name, std::string* why,
                                                      const std::string& sysRoot) {
    if (!isKernelPartitionName(std::string_view(name))) {
        *why = "\"" + name + "\" is not the name of a partition";
        return std::nullopt;
    }
    FileDescriptor dev(::open("/dev", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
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
    device.sysRoot_ = sysRoot;
    device.majorMinor_ = majorMinorText(status.st_rdev);
    device.node_ = FileDescriptor(
        ::openat(dev.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!device.node_.valid() || ::fstat(device.node_.get(), &opened) != 0 ||
        opened.st_rdev != status.st_rdev) {
        *why = "/dev/" + name + " cannot be opened";
        return std::nullopt;
    }
    // The kernel's own name for that device number must be the one given.
    char link[PATH_MAX];
    const ssize_t length = ::readlink(device.sysDevice().c_str(), link, sizeof link - 1);
    if (length <= 0) {
        *why = "the kernel does not know /dev/" + name;
        return std::nullopt;
    }
    const auto [disk, kernelName] =
        lastTwoComponents(std::string(link, static_cast<size_t>(length)));
    if (kernelName != name) {
        *why = "/dev/" + name + " is the kernel's " + kernelName;
        return std::nullopt;
    }
    if (::access((device.sysDevice() + "/partition").c_str(), F_OK) != 0) {
        *why = "/dev/" + name + " is not a partition";
        return std::nullopt;
    }
    device.disk_ = disk;
    return device;
}

std::string BlockDevice::sysDevice() const {
    return sysRoot_ + "/sys/dev/block/" + majorMinor_;
}

bool BlockDevice::hasHolders() const {
    std::error_code error;
    std::filesystem::directory_iterator holders(sysDevice() + "/holders", error);
    return !error && holders != std::filesystem::directory_iterator();
}

bool isRemovableDisk(const std::string& sysRoot, const std::string& disk) {
    const std::string folder = sysRoot + "/sys/block/" + disk;
    if (firstLine(folder + "/removable") == "1") {
        return true;
    }
    char resolved[PATH_MAX];
    return ::realpath(folder.c_str(), resolved) != nullptr &&
           std::string(resolved).find("/usb") != std::string::npos;
}

bool BlockDevice::isRemovableFor(uid_t uid) const {
    if (isRemovableDisk(sysRoot_, disk_)) {
        return true;
    }
    if (disk_.rfind("loop", 0) != 0) {
        return false;
    }
    // A loop device of the user's own: its image is a file of theirs, reached without following
    // a link, and is the very file the loop device reads (same file system and inode).
    const std::string backing = firstLine(sysRoot_ + "/sys/block/" + disk_ + "/loop/backing_file");
    FileDescriptor dev(::open("/dev", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto reads = loopBacking(dev.get(), disk_);
    std::string why;
    struct stat image {};
    return reads && walkToFile(backing, kAnyOwners, &image, &why).valid() &&
           S_ISREG(image.st_mode) && image.st_uid == uid &&
           static_cast<std::uint64_t>(image.st_dev) == reads->first &&
           static_cast<std::uint64_t>(image.st_ino) == reads->second;
}

std::optional<std::string> BlockDevice::mountedTwin() const {
    if (disk_.rfind("loop", 0) != 0) {
        return std::nullopt;
    }
    FileDescriptor dev(::open("/dev", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto own = loopBacking(dev.get(), disk_);
    if (!own) {
        return std::nullopt;
    }
    const std::vector<MountInfoEntry> all = readMountInfo();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sysRoot_ + "/sys/block", error)) {
        const std::string loop = entry.path().filename().string();
        if (loop.rfind("loop", 0) != 0 || loop == disk_ ||
            ::access((entry.path() / "loop/backing_file").c_str(), F_OK) != 0 ||
            loopBacking(dev.get(), loop) != own) {
            continue;
        }
        // The loop device and its partitions, by their device numbers.
        std::vector<std::pair<std::string, std::string>> devices = {
            {loop, firstLine(entry.path() / "dev")}};
        for (const auto& part : std::filesystem::directory_iterator(entry.path(), error)) {
            const std::string name = part.path().filename().string();
            if (name.rfind(loop + "p", 0) == 0) {
                devices.emplace_back(name, firstLine(part.path() / "dev"));
            }
        }
        for (const MountInfoEntry& mount : all) {
            for (const auto& [name, majorMinor] : devices) {
                if (!majorMinor.empty() && mount.majorMinor == majorMinor) {
                    return "/dev/" + name + " at " + mount.mountPoint;
                }
            }
        }
    }
    return std::nullopt;
}

std::vector<MountInfoEntry> BlockDevice::mounts() const {
    std::vector<MountInfoEntry> found;
    const std::vector<MountInfoEntry> all = readMountInfo();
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

bool BlockDevice::lock(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (::flock(node_.get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        const timespec pause{0, 50'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}
