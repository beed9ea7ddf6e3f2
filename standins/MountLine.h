#pragma once

#include <string>

#include "privileged/MountInfo.h"

// The mount list line of an entry: "DEVICE on MOUNTPOINT (FSTYPE, OPTION, ...)", its texts
// escaped as escapeMountText says, so that it is one line of well-formed UTF-8 whatever names the
// kernel holds.
std::string renderMountLine(const MountInfoEntry& entry);
