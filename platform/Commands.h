#pragma once

#include <QString>

// The exFAT mount command: the tools installer puts it in place, and on macOS a mount runs it.
inline constexpr char kInstalledMountExfat[] = "/usr/local/sbin/mount.exfat";

// The absolute paths of the programs the controller runs. On macOS these are the system's own
// commands; on Linux the disk utility, the mount list and the unmount command are small programs
// of ours installed in a private folder beside the executable.
struct Commands {
    QString diskutil;
    QString mount;
    QString umount;
    QString mountExfat;

    // The system commands of macOS, at their fixed places.
    static Commands macOS();
    // Our Linux stand-ins in `executableDir`/libexec, the driver at its fixed place.
    static Commands linuxBeside(const QString& executableDir);
};
