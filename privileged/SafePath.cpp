#include "privileged/SafePath.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>

#include "privileged/MountInfo.h"

std::optional<std::vector<std::string>> pathComponents(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    std::vector<std::string> components;
    size_t start = 1;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string component = path.substr(start, end - start);
        // "//" and "/./" name the same folder as "/", whatever links the path holds; ".." does
        // not where a link stands before it, and is refused.
        if (component == "..") {
            return std::nullopt;
        }
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    return components;
}

namespace {

bool isWritableByOthers(const struct stat& status) {
    // A sticky folder (/tmp) lets nobody rename or remove what is not theirs.
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0;
}

// The status of what `fd` is open on, and the id of the mount it lies in, as the kernel has them
// at hand: nothing is asked of a file system's driver, so a FUSE driver that has stopped cannot
// hold this up. False when they cannot be read.
bool statWithoutAsking(int fd, struct stat* status, std::uint64_t* mountId) {
    struct statx found {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                STATX_BASIC_STATS | STATX_MNT_ID, &found) != 0) {
        return false;
    }
    if ((found.stx_mask & STATX_MNT_ID) == 0) {
        errno = ENOTSUP;
        return false;
    }
    *mountId = found.stx_mnt_id;
    if (status != nullptr) {
        *status = {};
        status->st_mode = found.stx_mode;
        status->st_uid = found.stx_uid;
        status->st_gid = found.stx_gid;
        status->st_ino = found.stx_ino;
        status->st_nlink = found.stx_nlink;
        status->st_size = static_cast<off_t>(found.stx_size);
        status->st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
        status->st_rdev = makedev(found.stx_rdev_major, found.stx_rdev_minor);
    }
    return true;
}

// The entry `name` of the folder `parent` itself, a link not followed, as an O_PATH descriptor
// with its status. Looking it up asks nothing of a file system mounted on it; looking anything up
// inside one would ask its driver, and the driver of a FUSE file system is a program of whoever
// mounted it, which may stop and hold the lookup for ever. So an entry that is the mount point of
// a FUSE file system is refused here, from the mount table, before anything enters it. Invalid,
// with `why` saying so for the caller to put after the entry's path, otherwise.
FileDescriptor lookUp(int parent, const std::string& name, struct stat* status, std::string* why) {
    FileDescriptor fd(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    std::uint64_t mountId = 0;
    std::uint64_t parentMountId = 0;
    if (!fd.valid()) {
        *why = std::string("cannot be opened: ") + std::strerror(errno);
        return FileDescriptor();
    }
    if (!statWithoutAsking(fd.get(), status, &mountId) ||
        !statWithoutAsking(parent, nullptr, &parentMountId)) {
        *why = std::string("cannot be examined: ") + std::strerror(errno);
        return FileDescriptor();
    }
    if (mountId != parentMountId) {
        const std::string id = std::to_string(mountId);
        std::string type;
        for (const MountInfoEntry& entry : readMountInfo()) {
            if (entry.mountId == id) {
                type = entry.fileSystemType;
            }
        }
        if (type.empty() || type.rfind("fuse", 0) == 0) {
            *why = "is the mount point of a FUSE file system" +
                   (type.empty() ? std::string() : " (" + type + ")") + ": not entering it";
            return FileDescriptor();
        }
    }
    return fd;
}

}  // namespace

std::optional<std::string> resolveRootControlledPath(const std::string& path, std::string* why) {
    std::optional<std::vector<std::string>> pending = pathComponents(path);
    if (!pending) {
        *why = path + " is not an absolute path without ..";
        return std::nullopt;
    }
    // The folders reached so far, "/" first, and their names.
    std::vector<FileDescriptor> folders;
    folders.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> resolved;
    int links = 0;
    // Components still to walk, the next one last.
    std::vector<std::string> stack(pending->rbegin(), pending->rend());
    while (!stack.empty()) {
        const std::string name = stack.back();
        stack.pop_back();
        std::string sofar = "/";
        for (const std::string& component : resolved) {
            sofar += component + "/";
        }
        struct stat parentStatus {};
        struct stat status {};
        std::uint64_t parentMount = 0;
        std::string reason;
        FileDescriptor entry = lookUp(folders.back().get(), name, &status, &reason);
        if (!entry.valid() ||
            !statWithoutAsking(folders.back().get(), &parentStatus, &parentMount)) {
            *why = sofar + name + " " + (reason.empty() ? "cannot be examined" : reason);
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) {
            resolved.push_back(name);
            folders.push_back(std::move(entry));
            continue;
        }
        if (status.st_uid != 0 || parentStatus.st_uid != 0 || isWritableByOthers(parentStatus) ||
            ++links > 40) {
            *why = sofar + name + " is a symbolic link: not followed";
            return std::nullopt;
        }
        char target[4096];
        const ssize_t length = ::readlinkat(entry.get(), "", target, sizeof target - 1);
        if (length <= 0) {
            *why = sofar + name + " cannot be read";
            return std::nullopt;
        }
        // The target, taken again from "/": a relative one from the folder of the link. A ".."
        // in it goes up from that folder, whose every component is a real folder (the links on
        // the way have been replaced by their targets), so it means what it says.
        const std::string link(target, static_cast<size_t>(length));
        std::vector<std::string> more = link.front() == '/' ? std::vector<std::string>() : resolved;
        for (size_t start = 0; start <= link.size();) {
            const size_t end = std::min(link.find('/', start), link.size());
            const std::string component = link.substr(start, end - start);
            if (component == ".." && !more.empty()) {
                more.pop_back();
            } else if (!component.empty() && component != "." && component != "..") {
                more.push_back(component);
            }
            start = end + 1;
        }
        resolved.clear();
        folders.resize(1);
        stack.insert(stack.end(), more.rbegin(), more.rend());
    }
    std::string canonical;
    for (const std::string& component : resolved) {
        canonical += "/" + component;
    }
    return canonical.empty() ? std::string("/") : canonical;
}

FileDescriptor openEntry(int parent, const std::string& name, int flags, struct stat* status,
                         std::string* why) {
    FileDescriptor fd = lookUp(parent, name, status, why);
    if (!fd.valid()) {
        return fd;
    }
    if (S_ISLNK(status->st_mode)) {
        *why = "is a symbolic link";
        return FileDescriptor();
    }
    if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(status->st_mode)) {
        *why = "is not a folder";
        return FileDescriptor();
    }
    if ((flags & O_PATH) != 0) {
        return fd;
    }
    // Opened for reading from the very entry checked above, through its descriptor: the name is
    // not looked up again.
    FileDescriptor opened(
        ::open(pathOfDescriptor(fd.get()).c_str(), (flags & ~O_NOFOLLOW) | O_CLOEXEC));
    if (!opened.valid()) {
        *why = std::string("cannot be opened: ") + std::strerror(errno);
    }
    return opened;
}

FileDescriptor walkToDirectory(const std::string& path, const WalkRules& rules, std::string* why) {
    const std::optional<std::vector<std::string>> components = pathComponents(path);
    if (!components) {
        *why = path + " is not an absolute path without ..";
        return FileDescriptor();
    }
    FileDescriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string sofar;
    for (size_t i = 0; i < components->size(); ++i) {
        const std::string& name = (*components)[i];
        const bool last = i + 1 == components->size();
        struct stat status {};
        std::string reason;
        FileDescriptor next = openEntry(current.get(), name, O_PATH, &status, &reason);
        sofar += "/" + name;
        if (!next.valid()) {
            *why = sofar + " " + reason;
            return FileDescriptor();
        }
        if (!S_ISDIR(status.st_mode)) {
            *why = sofar + " is not a folder";
            return FileDescriptor();
        }
        const uid_t owner = last ? rules.lastOwner : rules.parentsOwner;
        if (!rules.checkOwners) {
            current = std::move(next);
            continue;
        }
        if (status.st_uid != owner) {
            *why = sofar + " belongs to uid " + std::to_string(status.st_uid) + ", not " +
                   std::to_string(owner);
            return FileDescriptor();
        }
        if (!last && isWritableByOthers(status)) {
            *why = sofar + " may be changed by others";
            return FileDescriptor();
        }
        current = std::move(next);
    }
    return current;
}

FileDescriptor walkToFile(const std::string& path, const WalkRules& rules, struct stat* status,
                          std::string* why) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        *why = path + " names no file";
        return FileDescriptor();
    }
    FileDescriptor folder = walkToDirectory(slash == 0 ? "/" : path.substr(0, slash), rules, why);
    if (!folder.valid()) {
        return FileDescriptor();
    }
    std::string reason;
    FileDescriptor entry = openEntry(folder.get(), path.substr(slash + 1), O_PATH, status, &reason);
    if (!entry.valid()) {
        *why = path + " " + reason;
    }
    return entry;
}

std::optional<std::uint64_t> mountIdOf(int fd) {
    std::uint64_t id = 0;
    return statWithoutAsking(fd, nullptr, &id) ? std::optional<std::uint64_t>(id) : std::nullopt;
}

std::string pathOfDescriptor(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

FileDescriptor openRootsOwnFile(const std::string& path, struct stat* status, std::string* why) {
    const std::optional<std::string> canonical = resolveRootControlledPath(path, why);
    if (!canonical) {
        return FileDescriptor();
    }
    FileDescriptor file = walkToFile(*canonical, WalkRules{0, 0}, status, why);
    if (file.valid() && (!S_ISREG(status->st_mode) || status->st_uid != 0 ||
                         (status->st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        *why = *canonical + " is not root's own file";
        return FileDescriptor();
    }
    return file;
}

std::string describeOthersMayChange(const std::string& path) {
    const std::optional<std::vector<std::string>> components = pathComponents(path);
    std::string sofar;
    for (size_t i = 0; components && i < components->size(); ++i) {
        sofar += "/" + (*components)[i];
        struct stat status {};
        if (::lstat(sofar.c_str(), &status) != 0) {
            break;
        }
        // A link's own mode means nothing (what it leads to is walked as well); a folder that is
        // sticky lets nobody replace what is not theirs.
        const bool modeCounts = !S_ISLNK(status.st_mode) &&
                                !(S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0);
        const bool byGroup = modeCounts && (status.st_mode & S_IWGRP) != 0;
        const bool everyone = modeCounts && (status.st_mode & S_IWOTH) != 0;
        if (status.st_uid == 0 && !byGroup && !everyone) {
            continue;
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        std::string who;
        std::string remedy;
        if (status.st_uid != 0) {
            const passwd* owner = ::getpwuid(status.st_uid);
            who = "its owner " + (owner != nullptr ? std::string(owner->pw_name)
                                                   : "uid " + std::to_string(status.st_uid));
            remedy = "chown root " + sofar + (byGroup || everyone ? " && " : "");
        }
        if (byGroup) {
            const struct group* entry = ::getgrgid(status.st_gid);
            who += (who.empty() ? "" : " and ") + std::string("group ") +
                   (entry != nullptr ? entry->gr_name : std::to_string(status.st_gid));
        }
        if (everyone) {
            who += (who.empty() ? "" : " and ") + std::string("everyone");
        }
        if (byGroup || everyone) {
            remedy += std::string("chmod ") + (byGroup ? "g" : "") + (everyone ? "o" : "") + "-w " +
                      sofar;
        }
        return sofar + " may be changed by " + who + " (mode " + mode +
               "): they could replace what root runs from there; an administrator makes it "
               "root's alone with: " +
               remedy;
    }
    return std::string();
}
