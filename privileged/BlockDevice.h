#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "common/FileDescriptor.h"
#include "privileged/BackingExtent.h"
#include "privileged/MountInfo.h"
#include "privileged/SystemRoots.h"

// A partition named by its kernel name, checked to be what the name claims: /dev/NAME is a block
// device (not a link), and the sysfs entry of its device number has that name and is a
// partition. The system is read below `roots` (the machine's own by default).
class BlockDevice {
  public:
    // The partition `name`; nothing (with `why` filled) when it is no such partition.
    static std::optional<BlockDevice> openPartition(const std::string& name, std::string* why,
                                                    const SystemRoots& roots = SystemRoots());

    // "sdb1"
    const std::string& name() const { return name_; }
    // "8:17"
    const std::string& majorMinor() const { return majorMinor_; }
    // The kernel name of the whole disk that holds the partition.
    const std::string& disk() const { return disk_; }
    // What the bytes of the partition lie on, for the lock every helper at work on them takes: its
    // medium (BackingExtent), or the partition itself where that cannot be followed.
    std::string medium() const;

    // Whether something is built on it (RAID, LVM, device mapper).
    bool hasHolders() const;
    // Whether the user `uid` may mount it without an administrator: its disk is removable
    // (isRemovableDisk), or it is a loop device whose image file belongs to `uid` (found without
    // following a link).
    bool isRemovableFor(uid_t uid) const;
    // Another block device mounted now whose bytes overlap this one's (BackingExtent), as
    // "/dev/loop3p1 at /mnt/x": two mounts of one volume would each write over what the other
    // wrote. Nothing when there is none.
    std::optional<std::string> mountedTwin() const;
    // Every mount of this device now, by its device number, latest first.
    std::vector<MountInfoEntry> mounts() const;
    // Whether it holds an exFAT file system, by its boot sector read through the node this object
    // holds open; false when that cannot be read.
    bool holdsExfat() const;
    // Writes out and drops what the kernel keeps cached of these bytes, in every block device over
    // them (BackingExtent): each block device has a cache of its own, a whole disk's apart from
    // its partitions', and a driver must read the bytes as the device that wrote them last left
    // them, not as this one cached them before. Where one cannot be, its kernel name in `failed`.
    bool writeOutCaches(std::string* failed) const;

  private:
    BlockDevice() = default;
    std::string sysDevice() const;

    std::string name_;
    std::string majorMinor_;
    std::string disk_;
    SystemRoots roots_;
    std::optional<BackingExtent> extent_;
    FileDescriptor node_;
};
