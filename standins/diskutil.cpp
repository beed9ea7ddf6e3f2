// Linux stand-in for the disk utility: "diskutil list" prints every block device with its
// partitions in the disk utility's listing layout; "diskutil unmount DEVICE" unmounts every mount
// of that device through exfatbar's privileged helper, when it holds exFAT.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "diskscan/DiskListing.h"
#include "diskscan/DiskProbe.h"
#include "diskscan/DiskScanner.h"
#include "privileged/MountInfo.h"
#include "standins/HelperClient.h"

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

// Whether every mount in `mounts` looks like the user's own: under /media/USER, /run/media/USER
// or HOME/exfat-volumes. Only a guess, from the session's HOME and USER (this program is linked
// statically and asks no user database): it chooses which right to ask for, and the helper checks
// for itself whose mounts they are.
bool allMountsLookLikeTheUsers(const std::vector<MountInfoEntry>& mounts) {
    const char* user = std::getenv("USER");
    const char* home = std::getenv("HOME");
    if (user == nullptr || home == nullptr || home[0] != '/') {
        return false;
    }
    char resolved[PATH_MAX];
    const std::string volumes =
        std::string(::realpath(home, resolved) != nullptr ? resolved : home) + "/exfat-volumes";
    for (const MountInfoEntry& mount : mounts) {
        if (!isUsersOwnMountPoint(mount.mountPoint, user, volumes)) {
            return false;
        }
    }
    return true;
}

int unmount(const std::string& device) {
    // The device, not a text: a FUSE file system may name itself anything, a device path included.
    struct stat node {};
    if (::stat(device.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) {
        std::printf("%s is not a block device: nothing is unmounted\n",
                    escapeMountText(device, MountTextPart::Device).c_str());
        return 1;
    }
    const std::string majorMinor = majorMinorText(node.st_rdev);
    std::vector<MountInfoEntry> mounts;
    for (const MountInfoEntry& mount : readMountInfo()) {
        if (mount.majorMinor == majorMinor) {
            mounts.push_back(mount);
        }
    }
    // Nothing to detach: no helper, no password.
    if (mounts.empty()) {
        std::printf("%s is not mounted\n", device.c_str());
        return 0;
    }
    // The helper checks the partition and detaches its mounts; the user's own ones need no
    // administrator.
    const bool own = ::geteuid() != 0 && allMountsLookLikeTheUsers(mounts);
    HelperClient helper(EXFATBAR_INSTALLED_HELPER);
    return own ? helper.run("detach", {device}, "detach-system")
               : helper.run("detach-system", {device});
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
