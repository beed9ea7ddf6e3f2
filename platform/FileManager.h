#pragma once

#include <QString>

// The file-system services the controller relies on. None of them reports why it failed: the
// controller looks at the file system again when it needs to know.
class FileManager {
  public:
    virtual ~FileManager() = default;
    // The absolute path of the current user's home directory, without symbolic links; "/" when it
    // cannot be found.
    virtual QString homeDirectory() = 0;
    // The folder the user's desktop shows, where Desktop links go: the home directory's "Desktop"
    // on macOS; on Linux the desktop folder the platform names (XDG_DESKTOP_DIR), which may be
    // another or a translated one. Never fails; whether the folder exists is not tested.
    virtual QString desktopDirectory() = 0;
    // True when an item exists at `path`, symbolic links followed (a link whose target is missing
    // counts as absent); false when it does not, or cannot be examined within a few seconds.
    virtual bool fileExistsAtPath(const QString& path) = 0;
    // True when an item exists at `path`, as above, and also when that cannot be told within a
    // few seconds: for a test where taking an item that is there for one that has gone would
    // lose data. False only when nothing is there.
    virtual bool fileMayExistAtPath(const QString& path) = 0;
    // As fileExistsAtPath(path); on true, `isDirectory` tells whether the item (links followed) is
    // a directory. It is left as the caller set it on false.
    virtual bool fileExistsAtPath(const QString& path, bool& isDirectory) = 0;
    // True when the item at `path` is itself a symbolic link (not followed); false otherwise or
    // when it cannot be examined.
    virtual bool isSymbolicLinkAtPath(const QString& path) = 0;
    // Creates that one directory, its parent existing, with default permissions; false when it
    // was not created.
    virtual bool createDirectoryAtPath(const QString& path) = 0;
    // Creates a symbolic link at `path` whose content is `destination`; false, and what stands at
    // `path` untouched, when anything is there or the link cannot be made.
    virtual bool createSymbolicLinkAtPath(const QString& path, const QString& destination) = 0;
    // Deletes the item at `path`: a symbolic link itself, never its target; a directory only when
    // it is empty. False when nothing was deleted.
    virtual bool removeFileAtPath(const QString& path) = 0;
};
