#include "app/AppDelegate.h"
#include "platform/FileManager.h"
#include "platform/PathComponents.h"

QString AppDelegate::desktopLinkPathForIdentifier(const QString& identifier) {
    return appendPathComponent(platform_.files.desktopDirectory(), "exFAT (" + identifier + ")");
}

void AppDelegate::removeDesktopLinkForIdentifier(const QString& identifier) {
    const QString path = desktopLinkPathForIdentifier(identifier);
    // The existence test follows the link: a link whose volume folder has gone stays. Only our
    // kind of item, a symbolic link, is ever removed: a file or folder of the user's that happens
    // to bear the link's name is left alone.
    if (platform_.files.fileExistsAtPath(path) && platform_.files.isSymbolicLinkAtPath(path)) {
        platform_.files.removeFileAtPath(path);
    }
}
