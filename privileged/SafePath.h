#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/FileDescriptor.h"

// The components of an absolute path, empty and "." components dropped ("//a/./b/" gives a, b):
// the one form of a path that the program and the helper agree on. Nothing when the path is not
// absolute or has a ".." component.
std::optional<std::vector<std::string>> pathComponents(const std::string& path);

// The path `path` with the symbolic links that root alone controls followed: a link owned by
// root, in a folder of root's that nobody else may change (/home -> /var/home on some systems).
// Any other link, a FUSE mount point (see WalkRules) and a missing component give nothing and
// `why` says which. Nothing here opens more than O_PATH.
std::optional<std::string> resolveRootControlledPath(const std::string& path, std::string* why);

// What a folder on the way to a place must be. The walks below open each component with
// O_PATH|O_NOFOLLOW relative to the one before, from "/", so that the kernel never resolves a
// symbolic link or a path the user can change on root's behalf; and they refuse to enter a FUSE
// file system (a user's bindfs, say), whose stopped driver would hold them up.
struct WalkRules {
    // The owner of every component but the last: root.
    uid_t parentsOwner = 0;
    // The owner of the last component.
    uid_t lastOwner = 0;
    // Whether owners are checked at all; without, the walk only refuses links.
    bool checkOwners = true;
};

// A walk that refuses links (and FUSE file systems) whoever owns the folders.
inline constexpr WalkRules kAnyOwners{0, 0, false};

// The directory at `path`, reached by the walk described at WalkRules: every component a
// directory and no symbolic link; the parents owned by `rules.parentsOwner` and writable by
// nobody else (unless sticky, as /tmp is); the last owned by `rules.lastOwner`. An O_PATH
// descriptor, or an invalid one with `why` filled.
FileDescriptor walkToDirectory(const std::string& path, const WalkRules& rules, std::string* why);

// The entry `name` of the directory `parent` opened with `flags` and O_NOFOLLOW, with its status
// as the kernel has it at hand. Invalid when it is missing, a symbolic link, the mount point of a
// FUSE file system (which nothing here ever enters) or not a folder where O_DIRECTORY asks for
// one, with `why` saying so ("is a symbolic link", "cannot be opened: ...") for the caller to put
// after the entry's path.
FileDescriptor openEntry(int parent, const std::string& name, int flags, struct stat* status,
                         std::string* why);

// The entry at `path` itself, opened O_PATH, with its status: in the folder walkToDirectory
// reaches by `rules`, and neither a link nor the mount point of a FUSE file system. Invalid, with
// `why` naming the path at fault, otherwise.
FileDescriptor walkToFile(const std::string& path, const WalkRules& rules, struct stat* status,
                          std::string* why);

// The id of the mount that what `fd` is open on lies in, as the kernel has it at hand (no file
// system's driver is asked); nothing when it cannot be read.
std::optional<std::uint64_t> mountIdOf(int fd);

// The path by which the kernel reaches `fd` itself: "/proc/self/fd/N".
std::string pathOfDescriptor(int fd);

// The file `path` leads to, opened O_PATH, if that file is root's alone: the links on the way
// root's, in folders nobody else may change, and the file itself root's regular file that nobody
// else may write; `status` is its status. Invalid, with `why` filled, otherwise.
FileDescriptor openRootsOwnFile(const std::string& path, struct stat* status, std::string* why);

// Who besides root may change the folder or file at `path`, and how an administrator makes it
// root's alone: "/usr/local/sbin may be changed by group staff (mode 2775) ...". Looks at each
// folder on the way, then the file; empty when none may be changed by others.
std::string describeOthersMayChange(const std::string& path);
