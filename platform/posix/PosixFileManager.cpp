#include "platform/posix/PosixFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <climits>
#include <cstdlib>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PathComponents.h"
#include "platform/posix/CallWithin.h"

namespace {

QByteArray systemPath(const QString& path) {
    return QFile::encodeName(path);
}

}  // namespace

PosixFileManager::PosixFileManager(std::chrono::milliseconds limit)
    : limit_(limit), home_(findHomeDirectory()) {}

QString PosixFileManager::findHomeDirectory() {
    // HOME is how a login session reports the user's home, but only a folder of this user's own
    // is taken: run as root with a user's HOME (sudo -E), the program must not make and mount
    // its folders in that user's home. The user database is the fallback.
    QByteArray home;
    struct stat status {};
    const char* session = std::getenv("HOME");
    if (session != nullptr && session[0] == '/' && ::stat(session, &status) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()) {
        home = session;
    } else if (const passwd* entry = ::getpwuid(::geteuid());
               entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
    } else {
        return "/";
    }
    // Resolved once (links, "//", "."), so that the mount points the kernel lists are the very
    // texts the controller derives from it.
    char resolved[PATH_MAX];
    if (::realpath(home.constData(), resolved) != nullptr) {
        home = resolved;
    }
    return QFile::decodeName(home);
}

QString PosixFileManager::homeDirectory() {
    return home_;
}

QString PosixFileManager::desktopDirectory() {
    // Qt reads XDG_DESKTOP_DIR from the user-dirs.dirs of HOME's configuration, HOME/Desktop
    // where it names none. That is this user's only where HOME is the home found above (run as
    // root with a user's HOME, it is that user's): otherwise, and for what lies in HOME, the home
    // found above is what counts.
    const QString sessionHome = QDir::homePath();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || QFileInfo(sessionHome).canonicalFilePath() != home_) {
        return appendPathComponent(home_, "Desktop");
    }
    if (desktop == sessionHome || desktop.startsWith(sessionHome + '/')) {
        return QDir::cleanPath(home_ + "/" + desktop.mid(sessionHome.size()));
    }
    return desktop;
}

bool PosixFileManager::fileExistsAtPath(const QString& path) {
    bool isDirectory = false;
    return fileExistsAtPath(path, isDirectory);
}

std::optional<std::optional<mode_t>> PosixFileManager::modeWithinLimit(const QString& path) {
    if (path.isEmpty()) {
        return std::optional<mode_t>();
    }
    // Following a link may lead into a mounted volume whose driver no longer answers.
    return callWithin(limit_, [name = systemPath(path)]() -> std::optional<mode_t> {
        struct stat status {};
        if (::stat(name.constData(), &status) != 0) {
            return std::nullopt;
        }
        return status.st_mode;
    });
}

bool PosixFileManager::fileExistsAtPath(const QString& path, bool& isDirectory) {
    const std::optional<std::optional<mode_t>> mode = modeWithinLimit(path);
    if (!mode || !*mode) {
        return false;
    }
    isDirectory = S_ISDIR(**mode);
    return true;
}

bool PosixFileManager::fileMayExistAtPath(const QString& path) {
    const std::optional<std::optional<mode_t>> mode = modeWithinLimit(path);
    return !mode || mode->has_value();
}

bool PosixFileManager::isSymbolicLinkAtPath(const QString& path) {
    struct stat status {};
    return !path.isEmpty() && ::lstat(systemPath(path).constData(), &status) == 0 &&
           S_ISLNK(status.st_mode);
}

bool PosixFileManager::createDirectoryAtPath(const QString& path) {
    // 0777 less the umask: the default permissions of a new folder.
    return !path.isEmpty() && ::mkdir(systemPath(path).constData(), 0777) == 0;
}

bool PosixFileManager::createSymbolicLinkAtPath(const QString& path, const QString& destination) {
    // symlink() never replaces what stands at the path.
    return !path.isEmpty() &&
           ::symlink(systemPath(destination).constData(), systemPath(path).constData()) == 0;
}

bool PosixFileManager::removeFileAtPath(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QByteArray name = systemPath(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0) {
        return false;
    }
    return S_ISDIR(status.st_mode) ? ::rmdir(name.constData()) == 0
                                   : ::unlink(name.constData()) == 0;
}
