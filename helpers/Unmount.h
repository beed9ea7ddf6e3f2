#pragma once

#include <string>

#include "helpers/MountInfo.h"

// Unmounts the file system mounted at `mountPoint`. With `force`, a mount that the plain unmount
// cannot release is forced (a lazy detach where the system refuses to force), but only when its
// device has gone: forcing a live volume would lose its unwritten data. A caller who is not root
// releases a FUSE mount of their own through the FUSE tools, whose messages reach this process's
// output. Returns the empty text on success, or why the mount stays.
std::string unmountMountPoint(const std::string& mountPoint, bool force);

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
