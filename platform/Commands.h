#pragma once

#include <QString>

#include "common/InstalledTools.h"

// The absolute paths of the programs the controller runs. On macOS these are the system's own
// commands; on Linux all four are small programs of ours in a private folder beside the
// executable, which do what needs root through exfatbar's privileged helper.
struct Commands {
    QString diskutil;
    QString mount;
    QString umount;
    QString mountExfat;
    // The file-system type the mount list gives a volume that the exFAT mount command has made:
    // the FUSE driver's, on a block device.
    QString volumeFileSystemType;

    // The system commands of macOS, at their fixed places.
    static Commands macOS();
    // Our Linux stand-ins in `executableDir`/libexec.
    static Commands linuxBeside(const QString& executableDir);
};
