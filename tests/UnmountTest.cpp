/*
 * Checks two predicates over parsed mount-table entries, driven only by file system type, source
 * and super options.
 */
#include <gtest/gtest.h>

#include "privileged/Unmount.h"

namespace {

// A fuseblk entry belongs to a uid when its super options give that user_id; uid 100 must not
// match 1000 by prefix, and another file system type never counts.
TEST(Unmount, FuseMountsOfAUser) {
    MountInfoEntry entry;
    entry.fileSystemType = "fuseblk";
    entry.superOptions = "rw,user_id=1000,group_id=1000";
    EXPECT_TRUE(isFuseMountOfUser(entry, 1000));
    EXPECT_FALSE(isFuseMountOfUser(entry, 100));
    EXPECT_FALSE(isFuseMountOfUser(entry, 0));
    entry.fileSystemType = "ext4";
    EXPECT_FALSE(isFuseMountOfUser(entry, 1000));
}

TEST(Unmount, HelperVolumesAreRootsFuseBlockDeviceMounts) {
    struct Case {
        const char* type;
        const char* source;
        const char* superOptions;
        bool helperVolume;
    };
    // Only fuseblk with a /dev source and user_id exactly 0 counts; user_id=00, a fuse subtype, a
    // bare device name and a non-FUSE type are all refused.
    const Case cases[] = {
        {"fuseblk", "/dev/sdb1", "rw,user_id=0,group_id=0,allow_other", true},
        {"fuseblk", "/dev/sdb1", "rw,user_id=1000,group_id=1000", false},
        {"fuseblk", "/dev/sdb1", "rw,user_id=00,group_id=0", false},
        {"fuse.bindfs", "/dev/sdb1", "rw,user_id=0,group_id=0", false},
        {"fuseblk", "sdb1", "rw,user_id=0,group_id=0", false},
        {"exfat", "/dev/sdb1", "rw,user_id=0", false},
    };
    for (const Case& c : cases) {
        MountInfoEntry entry;
        entry.fileSystemType = c.type;
        entry.source = c.source;
        entry.superOptions = c.superOptions;
        EXPECT_EQ(isHelperVolume(entry), c.helperVolume)
            << c.type << " " << c.source << " " << c.superOptions;
    }
}

}  // namespace
