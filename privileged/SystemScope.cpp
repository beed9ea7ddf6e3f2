#include "privileged/SystemScope.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isRootsProgram(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == 0 &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (status.st_mode & S_IXUSR) != 0;
}

}  // namespace

SystemScope::SystemScope() : SystemScope(Places()) {}

SystemScope::SystemScope(Places places) : places_(std::move(places)) {
    underSystemd_ = isFolder(places_.systemdSystem) && isRootsProgram(places_.systemdRun);
    if (underSystemd_) {
        return;
    }
    for (const std::string& root : places_.cgroupRoots) {
        struct statfs system {};
        if (::statfs(root.c_str(), &system) == 0 &&
            static_cast<unsigned long>(system.f_type) == CGROUP2_SUPER_MAGIC) {
            cgroup_ = root + "/exfatbar";
            break;
        }
    }
}

std::vector<std::string> SystemScope::commandFor(const std::string& name,
                                                 const std::vector<std::string>& command) const {
    if (!underSystemd_) {
        return command;
    }
    std::vector<std::string> scoped = {
        places_.systemdRun,
        "--scope",
        "--quiet",
        "--collect",
        "--slice=system.slice",
        "--unit=exfatbar-volume-" + name + "-" + std::to_string(::getpid()),
        "--description=exfatbar: the exFAT volume of /dev/" + name,
        "--"};
    scoped.insert(scoped.end(), command.begin(), command.end());
    return scoped;
}

void SystemScope::enter() const {
    if (cgroup_.empty()) {
        return;
    }
    // Made here, in the driver's own process: another helper may remove it, empty, between its
    // making and the move into it; then it is made again.
    for (int tries = 0; tries < 3; ++tries) {
        ::mkdir(cgroup_.c_str(), 0755);
        const int procs = ::open((cgroup_ + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
        if (procs < 0) {
            continue;
        }
        // "0" is the process that writes it.
        const ssize_t written = ::write(procs, "0\n", 2);
        ::close(procs);
        if (written == 2 || errno != ENOENT) {
            return;
        }
    }
}

void SystemScope::removeIfEmpty() const {
    if (!cgroup_.empty()) {
        // A cgroup with processes in it cannot be removed: EBUSY says another driver is there.
        ::rmdir(cgroup_.c_str());
    }
}
