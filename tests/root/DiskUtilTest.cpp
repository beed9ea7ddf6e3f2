#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "app/AppDelegate.h"
#include "platform/linux/LinuxTaskLauncher.h"
#include "tests/FakePlatform.h"
#include "tests/LoopDisk.h"

namespace {

// The real stand-in on real loop devices, read by the real command runner.
class DiskUtilOnLoopDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string reason = loopDeviceSkipReason();
        if (!reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }

    QList<CandidatePartition> scan() {
        LinuxTaskLauncher tasks;
        FakePlatform fakes;
        Platform platform = fakes.with(Commands::linuxBeside(EXFATBAR_BUNDLE_DIR), &tasks);
        AppDelegate controller(platform);
        return controller.scanCandidatePartitions();
    }

    static QList<CandidatePartition> on(const QList<CandidatePartition>& candidates,
                                        const LoopDisk& disk) {
        QList<CandidatePartition> mine;
        for (const CandidatePartition& candidate : candidates) {
            if (candidate.identifier.startsWith(QString::fromStdString(disk.name() + "p"))) {
                mine.append(candidate);
            }
        }
        return mine;
    }
};

TEST_F(DiskUtilOnLoopDevices, ListsExfatOnNtfsTypeAndBasicDataButNotLinux) {
    std::string whyNot;
    // MBR: one NTFS-typed partition formatted exFAT with a label of two words, one Linux one.
    auto mbr = LoopDisk::attach("label: dos\\n,32MiB,7\\n,,83\\n", 64, &whyNot);
    ASSERT_TRUE(mbr) << whyNot;
    ASSERT_EQ(
        runShell("/usr/sbin/mkfs.exfat -L 'MY STICK' " + mbr->partitionDevice(1) + " >/dev/null"),
        0);
    // GPT: one basic-data partition without a file system.
    auto gpt = LoopDisk::attach("label: gpt\\n,16MiB,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n", 32,
                                &whyNot);
    ASSERT_TRUE(gpt) << whyNot;

    const QList<CandidatePartition> candidates = scan();
    const QList<CandidatePartition> mbrExpected = {
        {QString::fromStdString(mbr->partitionName(1)), "33.6 MB"}};
    const QList<CandidatePartition> gptExpected = {
        {QString::fromStdString(gpt->partitionName(1)), "16.8 MB"}};
    EXPECT_EQ(on(candidates, *mbr), mbrExpected);
    EXPECT_EQ(on(candidates, *gpt), gptExpected);

    std::string listing;
    runShell(EXFATBAR_BUNDLE_DIR "/libexec/diskutil list", &listing);
    EXPECT_NE(listing.find("Windows_NTFS MY STICK"), std::string::npos) << listing;
    EXPECT_NE(listing.find("FDisk_partition_scheme"), std::string::npos) << listing;
    EXPECT_NE(listing.find("GUID_partition_scheme"), std::string::npos) << listing;
}

// Whether the shell command `command` succeeded (its output is dropped).
bool ran(const std::string& command) {
    return runShell(command + " >/dev/null 2>&1") == 0;
}

// An image file of `sizeMiB` made by the shell command `make`, in which IMAGE stands for the
// image's path.
std::string imageMadeBy(std::string make, int sizeMiB) {
    char pattern[] = "/tmp/exfatbar-disk-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ::close(fd);
    std::filesystem::resize_file(pattern, static_cast<std::uintmax_t>(sizeMiB) << 20);
    if (const size_t at = make.find("IMAGE"); at != std::string::npos) {
        make.replace(at, 5, std::string("'") + pattern + "'");
        runShell(make + " >/dev/null 2>&1");
    }
    return pattern;
}

// The listing's sections of `disks`, each disk renamed by its place (disk0, disk1, ...).
std::string sectionsOf(const std::string& listing, const std::vector<const LoopDisk*>& disks) {
    std::string out;
    for (size_t i = 0; i < disks.size(); ++i) {
        const std::string header = "/dev/" + disks[i]->name() + ":";
        const size_t start = listing.find(header + "\n");
        if (start == std::string::npos) {
            out += header + " missing\n";
            continue;
        }
        const size_t end = listing.find("\n\n", start);
        std::string section =
            listing.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        const std::string alias = "disk" + std::to_string(i);
        for (size_t at = 0; (at = section.find(disks[i]->name(), at)) != std::string::npos;) {
            section.replace(at, disks[i]->name().size(), alias);
            at += alias.size();
        }
        out += section + "\n";
    }
    return out;
}

// Disks of every layout the listing tells apart, listed by the real stand-in on real loop
// devices: its output must stay byte for byte what it was, whatever route and speed-ups.
TEST_F(DiskUtilOnLoopDevices, ListingOfEveryLayoutStaysAsItWas) {
    for (const char* tool : {"mkfs.vfat", "mkfs.ext4", "mksquashfs"}) {
        if (runShell(std::string("command -v ") + tool + " >/dev/null") != 0) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    std::string whyNot;
    // MBR: exFAT on an NTFS type, ext4, FAT32, a partition without a file system, and an
    // extended partition with a logical exFAT partition whose label is not ASCII.
    auto mbr = LoopDisk::attach("label: dos\n,8MiB,7\n,40MiB,83\n,40MiB,c\n,,5\n,8MiB,7\n,,7\n",
                                128, &whyNot);
    ASSERT_TRUE(mbr) << whyNot;
    ASSERT_TRUE(ran("mkfs.exfat -L 'MY STICK' " + mbr->partitionDevice(1)));
    ASSERT_TRUE(ran("mkfs.ext4 -q -L 'ext label' " + mbr->partitionDevice(2)));
    ASSERT_TRUE(ran("mkfs.vfat -F 32 -n FAT32LBL " + mbr->partitionDevice(3)));
    ASSERT_TRUE(ran("mkfs.exfat -L 'ラベル' " + mbr->partitionDevice(5)));
    // GPT: basic data with exFAT, basic data with FAT12, and a Linux partition with nothing.
    auto gpt = LoopDisk::attach(
        "label: gpt\n,8MiB,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
        ",8MiB,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n,,0FC63DAF-8483-4772-8E79-3D69D8477DE4\n",
        32, &whyNot);
    ASSERT_TRUE(gpt) << whyNot;
    ASSERT_TRUE(ran("mkfs.exfat -L DATA " + gpt->partitionDevice(1)));
    ASSERT_TRUE(ran("mkfs.vfat -n FAT12LBL " + gpt->partitionDevice(2)));
    // Whole disks: exFAT, squashfs, and nothing at all.
    auto exfat = LoopDisk::attachWhole(imageMadeBy("mkfs.exfat -L WHOLE IMAGE", 16), &whyNot);
    ASSERT_TRUE(exfat) << whyNot;
    auto squash = LoopDisk::attachWhole(
        imageMadeBy("mksquashfs /etc/hostname IMAGE -quiet -noappend", 0), &whyNot);
    ASSERT_TRUE(squash) << whyNot;
    auto empty = LoopDisk::attachWhole(imageMadeBy("", 8), &whyNot);
    ASSERT_TRUE(empty) << whyNot;

    std::string listing;
    runShell(EXFATBAR_BUNDLE_DIR "/libexec/diskutil list", &listing);
    const std::string sections =
        sectionsOf(listing, {mbr.get(), gpt.get(), exfat.get(), squash.get(), empty.get()});
    if (std::getenv("EXFATBAR_PRINT_LISTING") != nullptr) {
        std::fputs(sections.c_str(), stdout);
    }
    // Another build's stand-in (the one before a change) must list the same.
    if (const char* reference = std::getenv("EXFATBAR_REFERENCE_DISKUTIL")) {
        std::string referenceListing;
        runShell(std::string("'") + reference + "' list", &referenceListing);
        EXPECT_EQ(sectionsOf(referenceListing,
                             {mbr.get(), gpt.get(), exfat.get(), squash.get(), empty.get()}),
                  sections);
    }
    // As the listing was before any speed-up; the sizes are the kernel's (an extended partition
    // counts two sectors), the columns are counted in bytes.
    const std::string expected = R"(/dev/disk0:
   #:                       TYPE NAME                          SIZE   IDENTIFIER
   0:     FDisk_partition_scheme                          *134.2 MB   disk0
   1:               Windows_NTFS MY STICK                    8.4 MB   disk0p1
   2:                      Linux ext label                  41.9 MB   disk0p2
   3:                 DOS_FAT_32 FAT32LBL                   41.9 MB   disk0p3
   4:               DOS_Extended                             1.0 KB   disk0p4
   5:               Windows_NTFS ラベル                   8.4 MB   disk0p5
   6:               Windows_NTFS                            30.4 MB   disk0p6

/dev/disk1:
   #:                       TYPE NAME                          SIZE   IDENTIFIER
   0:      GUID_partition_scheme                           *33.6 MB   disk1
   1:       Microsoft Basic Data DATA                        8.4 MB   disk1p1
   2:       Microsoft Basic Data FAT12LBL                    8.4 MB   disk1p2
   3:           Linux Filesystem                            14.7 MB   disk1p3

/dev/disk2:
   #:                       TYPE NAME                          SIZE   IDENTIFIER
   0:                      exfat WHOLE                     *16.8 MB   disk2

/dev/disk3:
   #:                       TYPE NAME                          SIZE   IDENTIFIER
   0:                   squashfs                            *4.1 KB   disk3

/dev/disk4:
   #:                       TYPE NAME                          SIZE   IDENTIFIER
   0:                                                       *8.4 MB   disk4

)";
    EXPECT_EQ(sections, expected);
}

TEST_F(DiskUtilOnLoopDevices, UnmountReleasesEveryMountOfTheDevice) {
    for (const std::string& reason : {enterPrivateMountNamespace(), fuseExfatSkipReason()}) {
        if (!reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
    std::string whyNot;
    auto disk = LoopDisk::attachExfatStick(&whyNot, "", 32);
    ASSERT_TRUE(disk) << whyNot;
    const std::string device = disk->partitionDevice(1);
    char first[] = "/tmp/exfatbar-mp-XXXXXX";
    char second[] = "/tmp/exfatbar-mp-XXXXXX";
    ASSERT_NE(::mkdtemp(first), nullptr);
    ASSERT_NE(::mkdtemp(second), nullptr);
    ASSERT_EQ(runShell("/usr/sbin/mount.exfat-fuse " + device + " " + first + " 2>&1"), 0);
    ASSERT_EQ(runShell("/usr/bin/mount --bind " + std::string(first) + " " + second), 0);
    ASSERT_TRUE(isMountedAt(first));
    ASSERT_TRUE(isMountedAt(second));

    std::string output;
    runShell(EXFATBAR_BUNDLE_DIR "/libexec/diskutil unmount " + device, &output);
    EXPECT_FALSE(isMountedAt(second)) << output;
    EXPECT_FALSE(isMountedAt(first)) << output;
    EXPECT_NE(output.find("Unmounted " + device + " from " + first), std::string::npos) << output;

    // Whatever happened above, nothing stays mounted on the device before it is detached.
    runShell("/usr/bin/umount -l " + std::string(second) + " 2>/dev/null");
    runShell("/usr/bin/umount -l " + std::string(first) + " 2>/dev/null");
    ::rmdir(first);
    ::rmdir(second);
}

TEST_F(DiskUtilOnLoopDevices, UnmountLeavesWhatHoldsNoExfatAlone) {
    if (const std::string reason = enterPrivateMountNamespace(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    std::string whyNot;
    // NTFS-typed, but what it holds is ext4: Mount could not put exFAT in its place.
    auto disk = LoopDisk::attach("label: dos\\n,,7\\n", 32, &whyNot);
    ASSERT_TRUE(disk) << whyNot;
    const std::string device = disk->partitionDevice(1);
    ASSERT_EQ(runShell("/usr/sbin/mkfs.ext4 -q " + device + " 2>&1"), 0);
    char mountPoint[] = "/tmp/exfatbar-mp-XXXXXX";
    ASSERT_NE(::mkdtemp(mountPoint), nullptr);
    ASSERT_EQ(runShell("/usr/bin/mount -t ext4 " + device + " " + mountPoint), 0);

    std::string output;
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/diskutil unmount " + device, &output), 1);
    EXPECT_NE(output.find(device + " holds no exFAT file system"), std::string::npos) << output;
    EXPECT_TRUE(isMountedAt(mountPoint)) << output;

    runShell("/usr/bin/umount -l " + std::string(mountPoint) + " 2>/dev/null");
    ::rmdir(mountPoint);
}

}  // namespace
