// Linux stand-in for the exFAT mount command: "mount.exfat -o nobrowse DEVICE MOUNTPOINT" mounts
// the partition's exFAT volume at MOUNTPOINT through exfatbar's privileged helper, for the user
// who runs it ("nobrowse" is the macOS option that keeps a volume out of the file browser; no
// option is passed on). A removable or USB partition, or a loop device of the user's own, needs
// no password in an active session; any other needs an administrator.

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "privileged/BlockDevice.h"
#include "standins/HelperClient.h"
#include "standins/RemovableGuess.h"

int main(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], "-o") != 0 || std::strcmp(argv[2], "nobrowse") != 0) {
        std::fputs("usage: mount.exfat -o nobrowse DEVICE MOUNTPOINT\n", stderr);
        return 2;
    }
    const std::string device = argv[3];
    const std::string mountPoint = argv[4];
    // Root may mount any partition. Anyone else asks for the password-free right where the
    // partition looks removable to them; the helper checks again.
    std::string verb = "mount-system";
    if (::geteuid() != 0 && device.rfind("/dev/", 0) == 0) {
        std::string why;
        const std::optional<BlockDevice> partition =
            BlockDevice::openPartition(device.substr(5), &why);
        if (!partition || looksRemovableFor(*partition, ::getuid())) {
            verb = "mount";
        }
    }
    return HelperClient(EXFATBAR_INSTALLED_HELPER).run(verb, {device, mountPoint});
}
