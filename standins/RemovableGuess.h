#pragma once

#include <sys/types.h>

#include "privileged/BlockDevice.h"

// Whether `partition` looks, to the user `uid`, like one they may mount without an administrator:
// its disk is removable or on USB, or it is a loop device whose image, the file its path names
// now, is theirs. Only a guess, to choose which right to ask for: the helper checks for itself.
bool looksRemovableFor(const BlockDevice& partition, uid_t uid);
