#pragma once

#include <cstddef>
#include <span>

// The one fact the helper needs of what a partition holds, read by itself instead of a general
// probing library: whether it begins with an exFAT boot sector. Everything deeper is the FUSE
// driver's to parse.

// Whether `sector`, the first bytes of a volume, is an exFAT boot sector as the kernel's exFAT
// driver and exfatprogs recognise one: the file system name "EXFAT   " at byte 3 and the
// signature 55 AA at byte 510. False for fewer than 512 bytes.
bool isExfatBootSector(std::span<const unsigned char> sector);

// Whether the volume open as `fd` begins with an exFAT boot sector; false when its first sector
// cannot be read whole.
bool holdsExfat(int fd);
