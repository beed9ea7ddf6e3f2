#pragma once

#include <chrono>
#include <optional>

#include <sys/types.h>

#include "platform/FileManager.h"

// The file manager over POSIX calls. An existence test that does not come back within `limit`
// (it followed a path into a volume whose driver has stopped) reports the item absent, but
// present where asked whether it may exist. The home directory is found once, when the object is
// made: HOME when it names a folder of the user's own, else the user database's, with its links
// resolved. The desktop folder is the one the user's user-dirs.dirs names (as Qt reads it), read
// at every call, below the home directory found.
class PosixFileManager : public FileManager {
  public:
    explicit PosixFileManager(std::chrono::milliseconds limit = std::chrono::seconds(2));

    QString homeDirectory() override;
    QString desktopDirectory() override;
    bool fileExistsAtPath(const QString& path) override;
    bool fileExistsAtPath(const QString& path, bool& isDirectory) override;
    bool fileMayExistAtPath(const QString& path) override;
    bool isSymbolicLinkAtPath(const QString& path) override;
    bool createDirectoryAtPath(const QString& path) override;
    bool createSymbolicLinkAtPath(const QString& path, const QString& destination) override;
    bool removeFileAtPath(const QString& path) override;

  private:
    static QString findHomeDirectory();
    // The mode of what `path` leads to, links followed; nothing inside when nothing is there, and
    // nothing at all when the test did not come back within the limit.
    std::optional<std::optional<mode_t>> modeWithinLimit(const QString& path);

    std::chrono::milliseconds limit_;
    QString home_;
};
