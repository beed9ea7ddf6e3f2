/*
 * Tests BackingExtent, a medium string with a start and a length in bytes. Two extents overlap
 * only on the same medium, and only when their byte ranges share at least one byte. The second
 * test builds a sysfs tree in a scratch directory and points a SystemRoots at it. It then checks
 * that backingExtentOf maps a device number to its disk's medium, turning sector counts into
 * bytes.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

#include "privileged/BackingExtent.h"

namespace {

namespace fs = std::filesystem;

TEST(BackingExtent, OverlapIsOnOneMediumOnly) {
    struct Case {
        BackingExtent a;
        BackingExtent b;
        bool overlaps;
    };
    // Ranges are half-open. 0+100 and 99+1 share byte 99, but 0+100 and 100+100 share none. An
    // extent of length zero overlaps nothing, not even at its own start.
    const Case cases[] = {
        {{"disk 8:16", 0, 100}, {"disk 8:16", 50, 100}, true},
        {{"disk 8:16", 0, 100}, {"disk 8:16", 99, 1}, true},
        // Neighbouring partitions of one disk share no byte.
        {{"disk 8:16", 0, 100}, {"disk 8:16", 100, 100}, false},
        {{"disk 8:16", 100, 100}, {"disk 8:16", 0, 100}, false},
        // A whole disk holds its partitions.
        {{"disk 8:16", 0, 1000}, {"disk 8:16", 200, 100}, true},
        {{"disk 8:16", 0, 100}, {"disk 8:32", 0, 100}, false},
        {{"file 2049:12", 1048576, 100}, {"file 2049:12", 1048576, 100}, true},
        {{"file 2049:12", 0, 100}, {"file 2049:13", 0, 100}, false},
        {{"disk 8:16", 0, 0}, {"disk 8:16", 0, 100}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.overlaps(c.b), c.overlaps)
            << c.a.medium << " " << c.a.start << "+" << c.a.length << " / " << c.b.medium << " "
            << c.b.start << "+" << c.b.length;
        // Overlap must be symmetric, so every case is checked both ways.
        EXPECT_EQ(c.b.overlaps(c.a), c.overlaps);
    }
}

// A disk with two partitions as sysfs shows them: /sys/dev/block/MAJ:MIN links into the device
// tree, a partition's folder inside its disk's with its start and size in sectors.
TEST(BackingExtent, PartitionsLieOnTheirDisk) {
    QTemporaryDir scratch;
    const std::string sys = scratch.path().toStdString();
    const std::string disk = sys + "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/block/sdb";
    fs::create_directories(sys + "/sys/dev/block");
    fs::create_directories(disk + "/sdb1");
    fs::create_directories(disk + "/sdb2");
    std::ofstream(disk + "/dev") << "8:16\n";
    std::ofstream(disk + "/size") << "4096\n";
    // For each partition the test writes its device number, its start and size in sectors, and the
    // "partition" marker. It also adds a relative link from /sys/dev/block/MAJ:MIN to the
    // partition's folder; seen from sys/dev/block, the two ".." steps reach sys.
    for (const auto& [name, number, start, size] :
         {std::tuple{"sdb1", "8:17", "2048", "1000"}, std::tuple{"sdb2", "8:18", "3048", "500"}}) {
        std::ofstream(disk + "/" + name + "/dev") << number << "\n";
        std::ofstream(disk + "/" + name + "/start") << start << "\n";
        std::ofstream(disk + "/" + name + "/size") << size << "\n";
        std::ofstream(disk + "/" + name + "/partition") << "1\n";
        fs::create_directory_symlink(
            "../../devices/pci0000:00/0000:00:17.0/ata1/host0/block/sdb/" + std::string(name),
            sys + "/sys/dev/block/" + number);
    }
    // The whole disk gets its own link as well, at its own number.
    fs::create_directory_symlink("../../devices/pci0000:00/0000:00:17.0/ata1/host0/block/sdb",
                                 sys + "/sys/dev/block/8:16");
    SystemRoots roots;
    roots.sys = sys;

    const std::optional<BackingExtent> whole = backingExtentOf(roots, "8:16");
    const std::optional<BackingExtent> first = backingExtentOf(roots, "8:17");
    const std::optional<BackingExtent> second = backingExtentOf(roots, "8:18");
    ASSERT_TRUE(whole && first && second);
    // A partition's medium names its disk's number, not its own, so a partition and its disk
    // compare as the same medium.
    EXPECT_EQ(whole->medium, "disk 8:16");
    EXPECT_EQ(first->medium, "disk 8:16");
    // Sectors are 512 bytes, so sdb1's start of 2048 sectors is 1048576 bytes. sdb1 ends at sector
    // 3048, which is where sdb2 begins.
    EXPECT_EQ(first->start, 2048u * 512);
    EXPECT_EQ(first->length, 1000u * 512);
    EXPECT_EQ(second->start, 3048u * 512);
    EXPECT_FALSE(first->overlaps(*second));
    EXPECT_TRUE(whole->overlaps(*first));
    // A number with no link under /sys/dev/block gives no extent.
    EXPECT_FALSE(backingExtentOf(roots, "8:99").has_value());
}

}  // namespace
