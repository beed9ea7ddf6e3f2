#pragma once

#include <sys/types.h>

#include <string>

// Whether the partition `name` ("sdb1") looks, to the user `uid`, like one they may mount without
// an administrator: its disk is removable by the helper's own rule (isRemovableDisk), or it is a
// loop device whose image, the file its backing_file names now, is theirs (reached without
// following a link, as the helper reaches it). For the one case the helper decides otherwise (a
// loop device that reads another file than its path names now) only a guess, to choose which
// right to ask for first. It is made from what any user may read, never by opening the device (a
// desktop user may not): sysfs and udev's records below `root` ("" for the machine's own), and the
// image's status.
bool looksRemovableFor(const std::string& name, uid_t uid, const std::string& root = std::string());
