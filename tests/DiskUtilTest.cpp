/*
 * Checks the text helpers behind the disk listing. It covers decimal size formatting, partition
 * type names by scheme, label sanitizing, and rendering a DiskInfo then parsing it back with
 * AppDelegate::parsePartitionListing. It also checks the exit statuses and messages of the bundled
 * diskutil program. Each table-driven test runs its cases through one function and tags a failure
 * with the input that caused it.
 */
#include <gtest/gtest.h>

#include <QString>

#include <string>

#include "app/AppDelegate.h"
#include "diskscan/DiskListing.h"
#include "tests/LoopDisk.h"

namespace {

// Units step by 1000, with one decimal. 999,960,000 bytes is 999.96 MB, which would print as
// 1000.0 MB, so it becomes 1.0 GB. 999,940,000 stays 999.9 MB. UINT64_MAX, about 1.8447e19, lands
// in EB.
TEST(DiskUtilStandIn, DecimalSizes) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.0 Bytes"},
        {512, "512.0 Bytes"},
        {999, "999.0 Bytes"},
        {1000, "1.0 KB"},
        {209'715'200, "209.7 MB"},
        {67'108'864, "67.1 MB"},
        {15'500'000'000, "15.5 GB"},
        // Rounding that would print 1000.0 moves up a unit.
        {999'960'000, "1.0 GB"},
        {999'940'000, "999.9 MB"},
        {1'000'204'886'016, "1.0 TB"},
        {UINT64_MAX, "18.4 EB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatDecimalSize(c.bytes), c.text) << c.bytes;
    }
}

// MBR codes map to fixed names, and several codes share one name (0xb and 0xc are both FAT32). An
// unknown MBR code is spelled into a DOS_Type_ name, and an unknown GPT GUID is returned as it is.
// An empty type gives an empty name under any scheme.
TEST(DiskUtilStandIn, PartitionTypeNames) {
    struct Case {
        const char* scheme;
        const char* type;
        const char* name;
    };
    const Case cases[] = {
        {"dos", "0x7", "Windows_NTFS"},
        {"dos", "0xb", "DOS_FAT_32"},
        {"dos", "0xc", "DOS_FAT_32"},
        {"dos", "0x4", "DOS_FAT_16"},
        {"dos", "0x6", "DOS_FAT_16"},
        {"dos", "0xe", "DOS_FAT_16"},
        {"dos", "0x83", "Linux"},
        {"dos", "0x1c", "DOS_Type_0x1c"},
        {"gpt", "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "Microsoft Basic Data"},
        {"gpt", "0fc63daf-8483-4772-8e79-3d69d8477de4", "Linux Filesystem"},
        {"gpt", "01234567-89ab-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdef"},
        {"dos", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(partitionTypeName(c.scheme, c.type), c.name) << c.scheme << " " << c.type;
    }
}

// Each unprintable or invalid byte becomes one '?'. The cut-off three-byte sequence therefore
// gives two, as do the C1 control U+0085 and the overlong slash, each being two bytes.
TEST(DiskUtilStandIn, LabelsCannotBreakTheListing) {
    struct Case {
        std::string label;
        std::string safe;
    };
    // Built from a length, so the NUL inside is kept and not taken as the string's end.
    const Case cases[] = {
        {"MY STICK", "MY STICK"},
        {"\xe5\x86\x99\xe7\x9c\x9f", "\xe5\x86\x99\xe7\x9c\x9f"},  // 写真
        {"a\nb\rc\td", "a?b?c?d"},
        {"bad\xff"
         "byte",
         "bad?byte"},
        {"cut\xe5\x86", "cut??"},
        {"c1\xc2\x85"
         "control",
         "c1??control"},
        {"overlong\xc0\xaf", "overlong??"},
        {std::string("nul\0x", 5), "nul?x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizeLabel(c.label), c.safe) << c.label;
    }
}

TEST(DiskUtilStandIn, RenderedListingParsesBack) {
    DiskInfo disk;
    disk.name = "sdb";
    disk.sizeBytes = 16'000'000'000;
    disk.scheme = "dos";
    disk.partitions = {
        {1, "sdb1", 8'000'000'000, "dos", "0x7", "MY STICK"},
        {2, "sdb2", 4'000'000'000, "dos", "0x83", "fat chance"},
        {3, "sdb3", 2'000'000'000, "dos", "0x83", "home"},
        {5, "sdb5", 1'000'000'000, "", "", ""},
        {6, "sdb6", 1'000'000'000, "dos", "0xc", "evil\n1: Windows_NTFS x 9.9 GB sda1"},
    };
    const std::string listing = renderDiskListing(disk);
    // Only three of the five partitions come back as candidates. sdb6's label carries a newline
    // and a line shaped like a listing entry for sda1, and no sda1 may appear.
    const QList<CandidatePartition> expected = {
        {"sdb1", "8.0 GB"},
        {"sdb2", "4.0 GB"},
        {"sdb6", "1.0 GB"},
    };
    EXPECT_EQ(AppDelegate::parsePartitionListing(QString::fromStdString(listing)), expected)
        << listing;
    // rfind at position 0 is a starts-with test: the listing must open with the disk's device
    // line.
    EXPECT_EQ(listing.rfind("/dev/sdb:\n", 0), 0u) << listing;
    // The whole disk's size is shown with a leading '*'.
    EXPECT_NE(listing.find("*16.0 GB"), std::string::npos) << listing;
}

TEST(DiskUtilStandIn, CommandLineErrors) {
    std::string output;
    // Exit status 2 when no verb is given, with stderr folded into the captured output. Status 1,
    // with a message, for a path that is not a block device.
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/diskutil 2>&1", &output), 2);
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/diskutil unmount /dev/nonexistent", &output),
              1);
    EXPECT_NE(output.find("/dev/nonexistent is not a block device"), std::string::npos) << output;
}

}  // namespace
