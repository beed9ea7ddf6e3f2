#pragma once

#include <string>

// Where the root code reads the system: prefixes put before /sys, /dev and /run/udev ("" for the
// machine's own, a fixture tree in tests), and the mount table it reads.
struct SystemRoots {
    std::string sys;
    std::string dev;
    // Before /run/udev/data, udev's records of the devices.
    std::string udev;
    std::string mountInfo = "/proc/self/mountinfo";
};
