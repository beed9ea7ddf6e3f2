/*
 * Returns the folder that holds the running executable.
 */
#include "platform/linux/ExecutableBundle.h"

#include <climits>

#include <unistd.h>

#include "platform/PathComponents.h"

QString ExecutableBundle::bundlePath() {
    // The kernel resolves every symbolic link of /proc/self/exe.
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A result that fills the whole buffer may be cut short, so it counts as a failure and gives
    // an empty string.
    if (length <= 0 || length == sizeof buffer) {
        return QString();
    }
    return deleteLastPathComponent(QString::fromUtf8(buffer, length));
}
