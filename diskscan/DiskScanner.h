#pragma once

#include <string>
#include <vector>

#include "diskscan/DiskListing.h"
#include "diskscan/ProbeChild.h"

// The block devices of the machine, with their partitions, partition types and file-system
// labels: sizes and partitions from sysfs; the rest from udev's database where it knows a disk and
// all its partitions (as lsblk and udisks do: no device need be readable), and otherwise read from
// the devices themselves with libblkid. Every path is taken below a root, "" for the machine's own
// /sys, /dev and /run/udev, or a folder of fixtures in which a disk image file stands in for each
// device node.
class DiskScanner {
  public:
    enum class Route {
        UdevWhereItKnows,
        // Every disk read with libblkid, whatever udev knows (to compare the two).
        ProbeOnly,
    };

    explicit DiskScanner(std::string root = std::string(), ProbeLimits limits = {},
                         Route route = Route::UdevWhereItKnows)
        : root_(std::move(root)), limits_(limits), route_(route) {}

    // Every disk under ROOT/sys/block in the kernel's order (loop2 before loop10), empty loop
    // devices and RAM disks left out. A disk whose node cannot be read, or does not answer within
    // the limit, is listed from sysfs alone: without partition types and labels. Empty when sysfs
    // cannot be read. Must be called while this process has one thread.
    std::vector<DiskInfo> scan() const;

  private:
    std::string root_;
    ProbeLimits limits_;
    Route route_;
};
