#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "privileged/MountInfo.h"

// A process that keeps a mount busy.
struct MountHolder {
    pid_t pid = 0;
    std::string name;  // its command name, as escapeMountText prints a mount point
};

// The processes with an open file, a working or root folder, or a mapped file on `mount`, in
// order of process id, as far as this process may look into them (an ordinary user sees their
// own processes). `proc` is where the process file system is mounted. Empty when none is found
// or /proc cannot be read.
std::vector<MountHolder> findMountHolders(const MountInfoEntry& mount,
                                          const std::string& proc = "/proc");

// "held by: bash (pid 4711), vlc (pid 815)", the first `shown` holders and "and N more"; the
// empty text when there are none.
std::string describeHolders(const std::vector<MountHolder>& holders, size_t shown = 8);
