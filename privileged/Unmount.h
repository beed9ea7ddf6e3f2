#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "privileged/MountInfo.h"

// How long an unmount may take, the driver's last writes to the disk included.
inline constexpr std::chrono::seconds kUnmountDeadline{30};

// Whether the device a mount was made from has gone: its source names a node under /dev that no
// longer exists, or that now is another device. A mount of anything else (tmpfs, a FUSE file
// system of a user's) has no device to lose.
bool isDeviceGone(const MountInfoEntry& entry);

// Whether `entry` is a FUSE mount made by the user `uid`.
bool isFuseMountOfUser(const MountInfoEntry& entry, unsigned uid);

// Whether `entry` is a volume as exfatbar's helper mounts them: the FUSE block-device driver, run
// by root, from a node under /dev.
bool isHelperVolume(const MountInfoEntry& entry);

// What became of an unmount.
struct UnmountOutcome {
    // 0 once the mount has left the mount table; else the error (ETIMEDOUT: not within the
    // deadline).
    int error = 0;
    // For a mount that has left the table but whose driver has not let the volume go, not having
    // answered its last request: why ("mount.exfat (pid 4711) is stopped", or that it has not
    // finished within the deadline). Empty once the unmount has finished.
    std::string unfinished;

    bool finished() const { return error == 0 && unfinished.empty(); }
};

// umount2 of `name` in the folder open as `folder` (or of the path `name` where `folder` is
// AT_FDCWD) with `flags`, for the mount `mount`, in a child process that holds nothing of this
// program's (ChildProcess), waited for until it has finished or kUnmountDeadline has passed. The
// kernel takes a mount out of the table before the volume's driver has answered the last request,
// which may take a while (its last writes) or never come (a stopped driver): the wait ends early
// only when the mount has left the table and its driver is found stopped. A child still in the
// kernel then ends whenever the kernel lets it.
UnmountOutcome unmountInChild(int folder, const std::string& name, int flags,
                              const MountInfoEntry& mount);

// Forces the unmount (MNT_FORCE) in a child as unmountInChild does, and where the system will not
// force it (busy, or a file system that cannot be forced) detaches it lazily, to be let go once
// its last user has let go: the detach's outcome.
UnmountOutcome forceOrDetachInChild(int folder, const std::string& name, int flags,
                                    const MountInfoEntry& mount);

// Whether the mount `mountId` stands in the mount table at `mountInfo`.
bool isStillMounted(const std::string& mountId,
                    const std::string& mountInfo = "/proc/self/mountinfo");

// When a FUSE driver that serves the block device `device` ("/dev/sdb1") is stopped, and so
// answers nothing: "mount.exfat (pid 4711) is stopped". Found among the processes under `proc` by
// the names their descriptors lead to (the device and /dev/fuse), which touches no file they have
// open. The empty text when no driver of it is stopped.
std::string describeStoppedDriver(const std::string& device, const std::string& proc = "/proc");

// Why unmounting `mount` failed with `error`: the system's words, or for a volume held busy by a
// stopped driver "the volume's driver does not answer: " and what describeStoppedDriver says.
std::string describeUnmountError(int error, const MountInfoEntry& mount);

// What to tell of an unmount that left the table unfinished: that the volume has left, why its
// driver has not let go and that the disk must stay in meanwhile.
std::string describeUnfinishedUnmount(const UnmountOutcome& outcome);
