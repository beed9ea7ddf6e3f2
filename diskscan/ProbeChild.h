#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "diskscan/DiskProbe.h"

struct ProbeLimits {
    // How long one disk may take once its reading has begun.
    std::chrono::milliseconds perDisk{2'000};
    // How many disks are read at once.
    unsigned workers = 8;
};

// The facts of every disk in `disks`, read side by side by a pool of workers in a child process:
// nothing for a disk that has not answered within `limits.perDisk` of when its reading began.
// Every disk is first opened and asked for the areas the probing reads, all disks before any is
// probed, so that their reads go out together instead of one wait at a time. A
// disk that does not answer blocks its reader in the kernel, and a process with such a thread can
// neither end nor be waited for: so the reading happens in a child, which holds none of this
// process's descriptors, and which is given up and left to end whenever the kernel lets it. The
// other disks go on being read meanwhile. Must be called while this process has one thread.
std::vector<std::optional<DiskFacts>> probeDisksInChild(const std::vector<DiskToProbe>& disks,
                                                        ProbeLimits limits);
