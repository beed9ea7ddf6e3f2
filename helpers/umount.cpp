// Linux stand-in for the system's unmount command: "umount MOUNTPOINT" and "umount -f MOUNTPOINT".
// The mount point is written as the mount list prints it (its octal escapes are decoded). On
// failure it prints the reason, which the eject alert shows to the user.

#include <cstdio>
#include <cstring>
#include <string>

#include "helpers/Unmount.h"

int main(int argc, char** argv) {
    const bool force = argc == 3 && std::strcmp(argv[1], "-f") == 0;
    if (argc != 2 && !force) {
        std::fputs("usage: umount [-f] MOUNTPOINT\n", stderr);
        return 2;
    }
    const std::string written = argv[argc - 1];
    const std::string reason = unmountMountPoint(decodeOctalEscapes(written), force);
    if (!reason.empty()) {
        std::fprintf(stderr, "umount: %s: %s\n", written.c_str(), reason.c_str());
        return 1;
    }
    return 0;
}
