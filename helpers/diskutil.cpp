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
    struct stat node {};
    const bool isBlockDevice = ::stat(device.c_str(), &node) == 0 && S_ISBLK(node.st_mode);
    const std::string majorMinor = isBlockDevice ? std::to_string(major(node.st_rdev)) + ":" +
                                                       std::to_string(minor(node.st_rdev))
                                                 : std::string();
    const std::vector<MountInfoEntry> mounts = readMountInfo();
    int failures = 0;
    int unmounted = 0;
    // Latest first, so that mounts on top of others go before them.
    for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount) {
        if (mount->source != device && (majorMinor.empty() || mount->majorMinor != majorMinor)) {
            continue;
        }
        const std::string reason = unmountMountPoint(mount->mountPoint, false);
        if (reason.empty()) {
            std::printf("Unmounted %s from %s\n", device.c_str(), mount->mountPoint.c_str());
            ++unmounted;
        } else {
            std::printf("Unmount of %s from %s failed: %s\n", device.c_str(),
                        mount->mountPoint.c_str(), reason.c_str());
            ++failures;
        }
    }
    if (unmounted == 0 && failures == 0) {
        std::printf("%s is not mounted\n", device.c_str());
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
