#pragma once

#include <string>

#include <sys/types.h>

#include "privileged/MountInfo.h"

// Whether the device a mount was made from has gone: its source names a node under /dev that no
// longer exists, or that now is another device. A mount of anything else (tmpfs, a FUSE file
// system of a user's) has no device to lose.
bool isDeviceGone(const MountInfoEntry& entry);

// Whether `entry` is a FUSE mount made by the user `uid`.
bool isFuseMountOfUser(const MountInfoEntry& entry, unsigned uid);

// Whether `entry` is a volume as exfatbar's helper mounts them: the FUSE block-device driver, run
// by root, from a node under /dev.
bool isHelperVolume(const MountInfoEntry& entry);

// umount2(`path`, `flags`) in a child process, which holds none of this program's output: 0, or
// the error. The mount `mountId` counts as unmounted once it has left the mount table, even where
// the call itself stays in the kernel (the volume's driver has stopped and never answers its last
// request); that child then ends whenever the kernel lets it.
int unmountInChild(const std::string& path, int flags, const std::string& mountId);

// Forces the unmount of `path` (umount2 `flags` | MNT_FORCE) in a child, and where the system
// will not force it (busy, or a file system that cannot be forced) detaches it lazily, to be let
// go once its last user has let go: 0, or the detach's error.
int forceOrDetachInChild(const std::string& path, int flags, const std::string& mountId);

// What became of the process `pid` that unmounts the mount `mountId`: its exit status, or 0 once
// the mount has left the mount table and the process still has not ended. The kernel takes a
// mount out of the table before the volume's driver has answered the last request; a driver that
// has stopped never answers, and the process that unmounts waits in the kernel where no signal
// reaches it. The volume is unmounted all the same, and nobody waits for that process any longer:
// it ends whenever the kernel lets it.
int waitWhileMounted(pid_t pid, const std::string& mountId);

// When the FUSE driver that serves the block-device volume `mount` is stopped, and so answers
// nothing: "mount.exfat (pid 4711) is stopped". Found among the processes under `proc` by
// the names their descriptors lead to (the volume's device and /dev/fuse), which touches no file
// they have open. The empty text when the driver runs, or cannot be found.
std::string describeStoppedDriver(const MountInfoEntry& mount, const std::string& proc = "/proc");

// Why unmounting `mount` failed with `error`: the system's words, or for a volume held busy by a
// stopped driver "the volume's driver does not answer: " and what describeStoppedDriver says.
std::string describeUnmountError(int error, const MountInfoEntry& mount);
