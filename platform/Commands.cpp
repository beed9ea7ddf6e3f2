#include "platform/Commands.h"

Commands Commands::macOS() {
    return {"/usr/sbin/diskutil", "/sbin/mount", "/sbin/umount", kInstalledMountExfat, "osxfuse"};
}

Commands Commands::linuxBeside(const QString& executableDir) {
    const QString libexec = executableDir + "/libexec/";
    // Only root may mount a FUSE file system on a block device (fusermount refuses it to anyone
    // else): a "fuseblk" volume is root's, as the helper's are.
    return {libexec + "diskutil", libexec + "mount", libexec + "umount", libexec + "mount.exfat",
            "fuseblk"};
}
