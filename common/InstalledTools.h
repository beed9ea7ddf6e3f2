#pragma once

// Plain C++ (no Qt), shared by the controller and the Linux stand-ins and helper.

#include <array>

// The exFAT mount command: the tools installer puts it in place; on macOS a mount runs it, on
// Linux the privileged helper runs it (as root, at this fixed place only).
inline constexpr char kInstalledMountExfat[] = "/usr/local/sbin/mount.exfat";

// The six tools of the tools folder, by the names they are installed under in /usr/local/sbin.
inline constexpr std::array<const char*, 6> kExfatTools = {
    "mount.exfat-fuse", "exfatfsck", "mkexfatfs", "exfatlabel", "dumpexfat", "exfatattrib"};
