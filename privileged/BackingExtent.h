#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "privileged/SystemRoots.h"

// The bytes a block device reads, followed down through partitions and loop devices to what lies
// at the bottom: a disk (by its device number) or the file a loop device reads (by its device and
// inode, whatever path names it now), and where on it those bytes lie. Two block devices whose
// extents overlap on one medium read the same bytes, whatever they are called: two loop devices
// over one image, a loop device laid over a whole loop disk (losetup -P /dev/loop3) beside that
// disk's own partitions, a loop device over a partition. Mounted both, each driver would write
// over what the other wrote.
struct BackingExtent {
    // "disk 8:16", "file 2049:1234567" (device and inode).
    std::string medium;
    std::uint64_t start = 0;
    std::uint64_t length = 0;

    bool overlaps(const BackingExtent& other) const {
        return medium == other.medium && start < other.start + other.length &&
               other.start < start + length;
    }
};

// The extent of the block device `majorMinor` ("8:17"), read from sysfs below `roots.sys` and, for
// a loop device, from the loop device itself below `roots.dev` (as root). Nothing when sysfs does
// not know the device or a loop device's backing cannot be read.
std::optional<BackingExtent> backingExtentOf(const SystemRoots& roots,
                                             const std::string& majorMinor);

// Every block device the kernel knows (sysfs below `roots.sys`) whose extent overlaps `extent`,
// the device of `extent` itself included: their device numbers ("8:17"), their kernel names.
std::vector<std::pair<std::string, std::string>> blockDevicesOver(const SystemRoots& roots,
                                                                  const BackingExtent& extent);
