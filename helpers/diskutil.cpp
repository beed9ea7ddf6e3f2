// Linux stand-in for the disk utility: "diskutil list" prints every block device with its
// partitions in the disk utility's listing layout; "diskutil unmount DEVICE" unmounts every mount
// of that device.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "helpers/DiskListing.h"
#include "helpers/DiskProbe.h"
#include "helpers/DiskScanner.h"
#include "helpers/MountInfo.h"
#include "helpers/Unmount.h"

namespace {

int list() {
    const std::vector<DiskInfo> disks = DiskScanner().scan();
    for (size_t i = 0; i < disks.size(); ++i) {
        std::fputs(renderDiskListing(disks[i]).c_str(), stdout);
        if (i + 1 < disks.size()) {
            std::fputs("\n", stdout);
        }
    }
    return 0;
}

int unmount(const std::string& device) {
    // The device, not a text: a FUSE file system may name itself anything, a device path included.
    struct stat node {};
    if (::stat(device.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) {
        std::printf("%s is not a block device: nothing is unmounted\n",
                    escapeMountText(device, MountTextPart::Device).c_str());
        return 1;
    }
    const std::string majorMinor =
        std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    std::vector<const MountInfoEntry*> mountsOfDevice;
    const std::vector<MountInfoEntry> mounts = readMountInfo();
    // Latest first, so that mounts on top of others go before them.
    for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount) {
        if (mount->majorMinor == majorMinor) {
            mountsOfDevice.push_back(&*mount);
        }
    }
    if (mountsOfDevice.empty()) {
        std::printf("%s is not mounted\n", device.c_str());
        return 0;
    }
    // Detached only for the exFAT mount that follows: what holds any other file system (or
    // cannot be read) stays where it is, and the mount then fails with its own message.
    const std::string type = fileSystemTypeOf(device);
    if (type != "exfat") {
        std::printf("%s holds no exFAT file system%s: its mounts are left alone\n", device.c_str(),
                    type.empty() ? "" : (" (it holds " + type + ")").c_str());
        return 1;
    }
    int failures = 0;
    for (const MountInfoEntry* mount : mountsOfDevice) {
        const std::string shown = escapeMountText(mount->mountPoint, MountTextPart::MountPoint);
        const std::string reason = unmountMountPoint(mount->mountPoint, false);
        if (reason.empty()) {
            std::printf("Unmounted %s from %s\n", device.c_str(), shown.c_str());
        } else {
            std::printf("Unmount of %s from %s failed: %s\n", device.c_str(), shown.c_str(),
                        reason.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
        return list();
    }
    if (argc == 3 && std::strcmp(argv[1], "unmount") == 0) {
        return unmount(argv[2]);
    }
    std::fputs("usage: diskutil list\n       diskutil unmount DEVICE\n", stderr);
    return 2;
}
