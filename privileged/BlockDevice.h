#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "privileged/MountInfo.h"
#include "privileged/SafePath.h"

// Whether the whole disk `disk` ("sdb") is removable or on USB, by sysfs below `sysRoot` alone.
bool isRemovableDisk(const std::string& sysRoot, const std::string& disk);

// A partition named by its kernel name, checked to be what the name claims: /dev/NAME is a block
// device (not a link), and the sysfs entry of its device number has that name and is a
// partition. Sysfs is read below `sysRoot` ("" for the machine's own).
class BlockDevice {
  public:
    // The partition `name`; nothing (with `why` filled) when it is no such partition.
    static std::optional<BlockDevice> openPartition(const std::string& name, std::string* why,
                                                    const std::string& sysRoot = std::string());

    const std::string& name() const { return name_; }
    std::string node() const { return "/dev/" + name_; }
    // "8:17"
    const std::string& majorMinor() const { return majorMinor_; }
    // The kernel name of the whole disk that holds the partition.
    const std::string& disk() const { return disk_; }

    // Whether something is built on it (RAID, LVM, device mapper).
    bool hasHolders() const;
    // Whether the user `uid` may mount it without an administrator: it is removable, or on USB,
    // or a loop device whose image file belongs to `uid` (found without following a link).
    bool isRemovableFor(uid_t uid) const;
    // For a loop partition, a mount of another loop device that reads the same image (the same
    // file, by device and inode), as "/dev/loop3p1 at /mnt/x": two mounts of one volume would
    // each write over what the other wrote. Nothing when there is none.
    std::optional<std::string> mountedTwin() const;
    // Every mount of this device now, by its device number, latest first.
    std::vector<MountInfoEntry> mounts() const;
    // Whether it holds an exFAT file system, by its boot sector read through the node this object
    // holds open; false when that cannot be read.
    bool holdsExfat() const;
    // Takes the device's lock, waiting up to `patience` for another holder (another helper at
    // work on the same device) to let go, and holds it while this object lives; false when it is
    // still held then, or the device cannot be locked.
    bool lock(std::chrono::milliseconds patience = std::chrono::seconds(5));

  private:
    BlockDevice() = default;
    std::string sysDevice() const;

    std::string name_;
    std::string majorMinor_;
    std::string disk_;
    std::string sysRoot_;
    FileDescriptor node_;
};
