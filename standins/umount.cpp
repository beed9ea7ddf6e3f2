// Linux stand-in for the system's unmount command: "umount MOUNTPOINT" and "umount -f MOUNTPOINT".
// The mount point is written as the mount list prints it (its octal escapes are decoded). A volume
// that exfatbar's helper mounted for a user who is not root (root's FUSE driver, from a partition's
// device path) is unmounted by the helper, through pkexec; anything else directly, a user's own
// FUSE file system through fusermount. On failure it prints the reason, which the eject alert
// shows to the user, and for a busy volume the processes that hold it, as far as the caller may
// see them.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "privileged/MountInfo.h"
#include "privileged/Unmount.h"
#include "standins/HelperClient.h"
#include "standins/MountHolders.h"
#include "standins/UnmountMountPoint.h"

int main(int argc, char** argv) {
    const bool force = argc == 3 && std::strcmp(argv[1], "-f") == 0;
    if (argc != 2 && !force) {
        std::fputs("usage: umount [-f] MOUNTPOINT\n", stderr);
        return 2;
    }
    const std::string written = argv[argc - 1];
    const std::string mountPoint = decodeOctalEscapes(written);
    const std::vector<MountInfoEntry> mounts = readMountInfo();
    const MountInfoEntry* mount = latestMountAt(mounts, mountPoint);
    // Root unmounts for itself: the checked unmount below never forces a live volume.
    if (::geteuid() != 0 && mount != nullptr && isHelperVolume(*mount)) {
        HelperClient helper(EXFATBAR_INSTALLED_HELPER);
        // The helper says why it could not unmount, with the system's words; the holders are
        // found here, among the processes the user may see.
        const MountInfoEntry held = *mount;
        helper.setLineNote([held](const std::string& line) {
            return line == std::strerror(EBUSY) ? describeHolders(findMountHolders(held))
                                                : std::string();
        });
        return helper.run(force ? "force-unmount" : "unmount", {mountPoint});
    }
    const std::string reason = unmountMountPoint(mountPoint, force);
    if (!reason.empty()) {
        std::fprintf(stderr, "umount: %s: %s\n", written.c_str(), reason.c_str());
        // Whatever the reason the system gave (fusermount words its own), a volume still
        // mounted that processes hold is held by them.
        for (const MountInfoEntry& entry : readMountInfo()) {
            if (mount != nullptr && entry.mountId == mount->mountId) {
                const std::string holders = describeHolders(findMountHolders(entry));
                if (!holders.empty()) {
                    std::fprintf(stderr, "%s\n", holders.c_str());
                }
            }
        }
        return 1;
    }
    return 0;
}
