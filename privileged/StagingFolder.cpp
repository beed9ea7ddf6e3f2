#include "privileged/StagingFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FirstLine.h"

namespace {

constexpr char kPrefix[] = "mount-";

// When the process `pid` started, in clock ticks since boot (the 22nd field of its stat, after
// the command name in parentheses); nothing when there is no such process.
std::optional<std::string> startOf(pid_t pid) {
    const std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // Fields from the state on: state is field 3, so the start time is the 20th from here.
    size_t position = close + 2;
    for (int field = 3; field < 22 && position != std::string::npos; ++field) {
        position = stat.find(' ', position);
        position = position == std::string::npos ? position : position + 1;
    }
    if (position == std::string::npos) {
        return std::nullopt;
    }
    return stat.substr(position, stat.find(' ', position) - position);
}

// Unmounts everything that stands on `path` (the volume, then the folder's own bind), without
// waiting for any driver.
void detachAll(const std::string& path) {
    for (int mounts = 0; mounts < 8; ++mounts) {
        if (::umount2(path.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) != 0) {
            break;
        }
    }
}

}  // namespace

bool StagingFolder::make(std::string* why) {
    const std::optional<std::string> start = startOf(::getpid());
    if (!start) {
        *why = "cannot read this helper's own start time";
        return false;
    }
    const std::string path =
        folder_.path() + "/" + kPrefix + std::to_string(::getpid()) + "-" + *start;
    for (int tries = 0;; ++tries) {
        if (!folder_.make(why)) {
            return false;
        }
        if (::mkdir(path.c_str(), 0700) == 0) {
            break;
        }
        // The run folder may go between its making and this (the last helper removing it).
        if (errno != ENOENT || tries == 3) {
            *why = "cannot make " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    path_ = path;
    if (::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, path_.c_str(), nullptr, MS_PRIVATE, nullptr) != 0) {
        *why = "cannot prepare " + path_ + ": " + std::strerror(errno);
        return false;
    }
    bound_ = true;
    return true;
}

StagingFolder::~StagingFolder() {
    if (path_.empty()) {
        return;
    }
    if (bound_) {
        detachAll(path_);
    }
    ::rmdir(path_.c_str());
    folder_.removeIfEmpty();
}

void StagingFolder::removeAbandoned(const RunFolder& folder) {
    DIR* entries = ::opendir(folder.path().c_str());
    if (entries == nullptr) {
        return;
    }
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.rfind(kPrefix, 0) != 0) {
            continue;
        }
        // "mount-PID-START"; a name of another form is an older helper's, gone by now.
        const std::string maker = name.substr(sizeof kPrefix - 1);
        const size_t dash = maker.find('-');
        const pid_t pid = dash == std::string::npos
                              ? 0
                              : static_cast<pid_t>(std::strtol(maker.c_str(), nullptr, 10));
        const std::optional<std::string> start = pid > 0 ? startOf(pid) : std::nullopt;
        if (!start || *start != maker.substr(dash + 1)) {
            abandoned.push_back(folder.path() + "/" + name);
        }
    }
    ::closedir(entries);
    for (const std::string& path : abandoned) {
        detachAll(path);
        ::rmdir(path.c_str());
    }
}
