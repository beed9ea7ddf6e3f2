#include "privileged/SafePath.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<std::vector<std::string>> pathComponents(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    std::vector<std::string> components;
    size_t start = 1;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string component = path.substr(start, end - start);
        if (component.empty()) {
            // Only a final "/" may leave an empty component.
            if (end != path.size()) {
                return std::nullopt;
            }
        } else if (component == "." || component == "..") {
            return std::nullopt;
        } else {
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

}  // namespace

std::optional<std::string> resolveRootControlledPath(const std::string& path, std::string* why) {
    std::optional<std::vector<std::string>> pending = pathComponents(path);
    if (!pending) {
        *why = path + " is not an absolute path without . or ..";
        return std::nullopt;
    }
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
        FileDescriptor parent(::open(sofar.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat parentStatus {};
        struct stat status {};
        if (!parent.valid() || ::fstat(parent.get(), &parentStatus) != 0 ||
            ::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            *why = sofar + name + " cannot be examined: " + std::strerror(errno);
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) {
            resolved.push_back(name);
            continue;
        }
        if (status.st_uid != 0 || parentStatus.st_uid != 0 || isWritableByOthers(parentStatus) ||
            ++links > 40) {
            *why = sofar + name + " is a symbolic link: not followed";
            return std::nullopt;
        }
        char target[4096];
        const ssize_t length = ::readlinkat(parent.get(), name.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            *why = sofar + name + " cannot be read";
            return std::nullopt;
        }
        const std::string link(target, static_cast<size_t>(length));
        const std::string absolute = link.front() == '/' ? link : sofar + link;
        std::optional<std::vector<std::string>> more = pathComponents(absolute);
        if (!more) {
            *why = sofar + name + " leads to " + link + ": not followed";
            return std::nullopt;
        }
        resolved.clear();
        stack.insert(stack.end(), more->rbegin(), more->rend());
    }
    std::string canonical;
    for (const std::string& component : resolved) {
        canonical += "/" + component;
    }
    return canonical.empty() ? std::string("/") : canonical;
}

FileDescriptor openEntry(int parent, const std::string& name, int flags, struct stat* status,
                         std::string* why) {
    FileDescriptor fd(::openat(parent, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        const int error = errno;
        struct stat link {};
        if (::fstatat(parent, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(link.st_mode)) {
            *why = "is a symbolic link";
        } else {
            *why = std::string("cannot be opened: ") + std::strerror(error);
        }
        return fd;
    }
    if (::fstat(fd.get(), status) != 0) {
        *why = std::string("cannot be examined: ") + std::strerror(errno);
        return FileDescriptor();
    }
    if (S_ISLNK(status->st_mode)) {
        // O_PATH|O_NOFOLLOW opens the link itself.
        *why = "is a symbolic link";
        return FileDescriptor();
    }
    return fd;
}

FileDescriptor walkToDirectory(const std::string& path, const WalkRules& rules, std::string* why) {
    const std::optional<std::vector<std::string>> components = pathComponents(path);
    if (!components) {
        *why = path + " is not an absolute path without . or ..";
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

std::string pathOfDescriptor(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}
