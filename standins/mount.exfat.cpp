// Linux stand-in for the exFAT mount command: "mount.exfat -o nobrowse DEVICE MOUNTPOINT" mounts
// the partition's exFAT volume at MOUNTPOINT through exfatbar's privileged helper, for the user
// who runs it ("nobrowse" is the macOS option that keeps a volume out of the file browser; no
// option is passed on). A removable or USB partition, or a loop device of the user's own, needs
// no password in an active session; any other needs an administrator. Which it is, it guesses
// from what the user may read (the device itself they may not); the helper decides.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/KernelPartitionName.h"
#include "standins/HelperClient.h"
#include "standins/RemovableGuess.h"

int main(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], "-o") != 0 || std::strcmp(argv[2], "nobrowse") != 0) {
        std::fputs("usage: mount.exfat -o nobrowse DEVICE MOUNTPOINT\n", stderr);
        return 2;
    }
    const std::string device = argv[3];
    const std::string mountPoint = argv[4];
    // Root may mount any partition. Anyone else first asks for the password-free right where the
    // partition looks removable to them (or is no partition at all, so that the helper says so
    // without a password), and for the administrator's should the helper find otherwise.
    std::string verb = "mount-system";
    std::string administratorsVerb;
    if (::geteuid() != 0) {
        const std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : std::string();
        if (!isKernelPartitionName(std::string_view(name)) || looksRemovableFor(name, ::getuid())) {
            verb = "mount";
            administratorsVerb = "mount-system";
        }
    }
    return HelperClient(EXFATBAR_INSTALLED_HELPER)
        .run(verb, {device, mountPoint}, administratorsVerb);
}
