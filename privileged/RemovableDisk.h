#pragma once

#include <string>

#include "privileged/SystemRoots.h"

// Whether the partition `partitionMajorMinor` ("179:1") lies on a disk that the user at the
// machine may mount without an administrator, decided as the desktops' disk service decides it
// (udisks, by its documentation and udev rules), first rule that applies:
//
//   udev's record of the partition, else of its disk, has  UDISKS_SYSTEM=1 / =0  system / removable
//   a loop device (whose image's owner the helper asks for itself)               system
//   sysfs "removable" is 1 (a card reader with a slot, a floppy, optical)        removable
//   msblk*, mspblk* (Memory Stick)                                               removable
//   a parent device on the usb or firewire bus                                   removable
//   mmcblk* whose mmc parent's "type" is SD, SDIO or SDcombo, or it has none     removable
//   mmcblk* whose mmc parent's "type" is MMC (soldered eMMC, often the system)   system
//   anything else (NVMe, SATA, virtio, ...)                                      system
//
// A parent is a folder above the disk's in sysfs's device tree; its bus is where its subsystem
// link leads, which must be sysfs's own bus or class folder. What cannot be read, or reads
// strangely, counts as system: an administrator may still mount it, never nobody. Read below
// `roots` (sysfs and udev's records); the helper and the stand-ins call this one rule.
bool isRemovableDisk(const SystemRoots& roots, const std::string& partitionMajorMinor);
