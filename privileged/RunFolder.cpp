/*
 * Makes the shared run folder and checks it is root's private folder before anything is made in
 * it, and removes it once empty.
 */
#include "privileged/RunFolder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

bool RunFolder::make(std::string* why) const {
    if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot make " + path_ + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::lstat(path_.c_str(), &status) != 0) {
        *why = "cannot make " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // lstat, so a symbolic link fails S_ISDIR; the folder passes only if root owns it and group
    // and others have no permission bits.
    if (!S_ISDIR(status.st_mode) || status.st_uid != 0 || (status.st_mode & 077) != 0) {
        *why = path_ + " is not root's private folder";
        return false;
    }
    return true;
}

void RunFolder::removeIfEmpty() const {
    ::rmdir(path_.c_str());
}
