/*
 * Attaches an exFAT loop disk and checks what BlockDevice::openPartition reports for its first
 * partition: its disk, exFAT content, no holders, no mounts and removability by owner. It then
 * checks that the whole disk and malformed names are refused.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "privileged/BlockDevice.h"
#include "standins/RemovableGuess.h"
#include "tests/LoopDisk.h"

namespace {

// The partition checks of the helper, on a loop disk of this test's own.
TEST(BlockDevice, APartitionIsWhatItsNameClaims) {
    // The test is skipped, with the helper's reason, when loop devices cannot be used here.
    if (const std::string reason = loopDeviceSkipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    std::string whyNot;
    auto disk = LoopDisk::attachExfatStick(&whyNot, "", 32);
    ASSERT_TRUE(disk) << whyNot;

    std::string why;
    std::optional<BlockDevice> partition = BlockDevice::openPartition(disk->partitionName(1), &why);
    ASSERT_TRUE(partition) << why;
    EXPECT_EQ(partition->disk(), disk->name());
    EXPECT_TRUE(partition->holdsExfat());
    EXPECT_FALSE(partition->hasHolders());
    EXPECT_TRUE(partition->mounts().empty());
    // A loop device counts as removable only for the owner of its image.
    std::string image;
    ASSERT_EQ(runShell("/usr/sbin/losetup -n -O BACK-FILE /dev/" + disk->name(), &image), 0);
    // Trims the trailing spaces and newline from losetup's output, leaving the image path.
    image.erase(image.find_last_not_of(" \n") + 1);
    // Giving the image to uid 65534 makes that uid, and not 1000, the owner that the removability
    // check must find.
    ASSERT_EQ(::chown(image.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(partition->isRemovableFor(65534));
    EXPECT_TRUE(looksRemovableFor(disk->partitionName(1), 65534)) << "the stand-in's guess agrees";
    EXPECT_FALSE(partition->isRemovableFor(1000));

    // The whole disk, a partition that does not exist, a path with .., a name carrying options and
    // an empty name are each refused.
    for (const std::string& name : {disk->name(), std::string("loop9999p1"), std::string("../sda1"),
                                    std::string("sda1,uid=0"), std::string("")}) {
        EXPECT_FALSE(BlockDevice::openPartition(name, &why).has_value()) << name;
    }
    // Repeated for the disk name alone so that why ends up holding the reason specific to it.
    EXPECT_FALSE(BlockDevice::openPartition(disk->name(), &why).has_value());
    EXPECT_NE(why.find("is not the name of a partition"), std::string::npos) << why;
}

}  // namespace
