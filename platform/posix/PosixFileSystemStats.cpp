/*
 * Runs statvfs on a detached thread through callWithin, giving fragment size, total blocks and
 * blocks available to unprivileged users.
 */
#include "platform/posix/PosixFileSystemStats.h"

#include <QFile>

#include <sys/statvfs.h>

#include "platform/posix/CallWithin.h"

std::optional<FileSystemStatistics> PosixFileSystemStats::statisticsAtPath(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<std::optional<FileSystemStatistics>> figures = callWithin(
        limit_, [name = QFile::encodeName(path)]() -> std::optional<FileSystemStatistics> {
            struct statvfs figures {};
            if (::statvfs(name.constData(), &figures) != 0) {
                return std::nullopt;
            }
            return FileSystemStatistics{figures.f_frsize, figures.f_blocks, figures.f_bavail};
        });
    // A timeout (outer empty), a statvfs failure (inner empty) and an empty path all give nullopt.
    return figures ? *figures : std::nullopt;
}
