#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <ostream>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "diskscan/DiskListing.h"
#include "diskscan/DiskProbe.h"
#include "diskscan/DiskScanner.h"
#include "diskscan/UdevDatabase.h"
#include "tests/LoopDisk.h"

// Readable failure messages; found by argument-dependent lookup, so beside the types.
std::ostream& operator<<(std::ostream& out, const PartitionInfo& p) {
    return out << "{" << p.number << " " << p.name << " " << p.sizeBytes << " " << p.scheme << " "
               << p.type << " '" << p.label << "'}";
}

void PrintTo(const DiskInfo& disk, std::ostream* out) {
    *out << "{" << disk.name << " " << disk.sizeBytes << " " << disk.scheme << " "
         << disk.fileSystem << " '" << disk.label << "'";
    for (const PartitionInfo& partition : disk.partitions) {
        *out << "\n    " << partition;
    }
    *out << "}";
}

namespace {

constexpr std::uint64_t kSector = 512;
const char* const kSfdisk = "/usr/sbin/sfdisk";
const char* const kMkfsExfat = "/usr/sbin/mkfs.exfat";

// A folder standing in for the machine's /sys and /dev: each disk is a sysfs entry with its
// partitions, and a disk image file in place of its device node.
class SystemTree {
  public:
    struct Partition {
        unsigned number;
        std::uint64_t startSector;
        std::uint64_t sectors;
    };

    SystemTree() {
        EXPECT_TRUE(root_.isValid());
        EXPECT_TRUE(QDir(root_.path()).mkpath("sys/block"));
        EXPECT_TRUE(QDir(root_.path()).mkpath("dev"));
    }

    std::string root() const { return root_.path().toStdString(); }

    // A disk of `sectors` in sysfs with `partitions`; its node is an image of that size made by
    // `sfdiskScript` (no table when empty), or missing when `withNode` is false.
    void addDisk(const std::string& name, std::uint64_t sectors,
                 const std::vector<Partition>& partitions, const std::string& sfdiskScript,
                 bool withNode = true) {
        const QString block = root_.filePath(QString::fromStdString("sys/block/" + name));
        ASSERT_TRUE(QDir().mkpath(block + "/queue")) << "a folder that is no partition";
        write(block + "/size", std::to_string(sectors));
        for (const Partition& p : partitions) {
            const QString entry = block + "/" + QString::fromStdString(partitionName(name, p));
            ASSERT_TRUE(QDir().mkpath(entry));
            write(entry + "/uevent", "MAJOR=259\nMINOR=" + std::to_string(p.number) +
                                         "\nDEVNAME=" + partitionName(name, p) +
                                         "\nDEVTYPE=partition\nPARTN=" + std::to_string(p.number) +
                                         "\n");
            write(entry + "/start", std::to_string(p.startSector));
            write(entry + "/size", std::to_string(p.sectors));
        }
        if (!withNode) {
            return;
        }
        const std::string image = node(name);
        QFile file(QString::fromStdString(image));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(static_cast<qint64>(sectors * kSector)));
        file.close();
        if (!sfdiskScript.empty()) {
            ASSERT_EQ(runShell("printf '" + sfdiskScript + "' | " + kSfdisk + " -q " + image), 0);
        }
    }

    // Formats the area of `sectors` at `startSector` of the disk's image exFAT with `label`.
    void formatExfat(const std::string& disk, std::uint64_t startSector, std::uint64_t sectors,
                     const std::string& label) {
        const std::string area = root() + "/area.img";
        ASSERT_EQ(runShell("rm -f " + area + " && truncate -s " +
                           std::to_string(sectors * kSector) + " " + area + " && " + kMkfsExfat +
                           " -L '" + label + "' " + area + " >/dev/null"),
                  0);
        ASSERT_EQ(runShell("dd if=" + area + " of=" + node(disk) + " bs=512 seek=" +
                           std::to_string(startSector) + " conv=notrunc status=none"),
                  0);
        ::unlink(area.c_str());
    }

    static std::string partitionName(const std::string& disk, const Partition& p) {
        const bool endsInDigit = !disk.empty() && disk.back() >= '0' && disk.back() <= '9';
        return disk + (endsInDigit ? "p" : "") + std::to_string(p.number);
    }

    // The image that stands in for the disk's node.
    std::string node(const std::string& name) const { return root() + "/dev/" + name; }

  private:
    static void write(const QString& path, const std::string& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((text + "\n").c_str());
    }

    QTemporaryDir root_;
};

class DiskScannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access(kSfdisk, X_OK) != 0 || ::access(kMkfsExfat, X_OK) != 0) {
            GTEST_SKIP() << "sfdisk or mkfs.exfat is not installed";
        }
    }
    SystemTree tree;
};

TEST_F(DiskScannerTest, KernelOrderAndPartitionNumberOrder) {
    for (const char* name : {"loop10", "loop2", "sdaa", "sdz"}) {
        tree.addDisk(name, 8192, {{2, 4096, 2048}, {1, 2048, 2048}}, "");
    }
    std::vector<std::string> names;
    for (const DiskInfo& disk : DiskScanner(tree.root()).scan()) {
        names.push_back(disk.name);
        ASSERT_EQ(disk.partitions.size(), 2u) << disk.name;
        EXPECT_EQ(disk.partitions[0].number, 1u) << disk.name;
        EXPECT_EQ(disk.partitions[1].number, 2u) << disk.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"sdz", "sdaa", "loop2", "loop10"}));
}

TEST_F(DiskScannerTest, NoSysfsMeansNoDisks) {
    EXPECT_TRUE(DiskScanner(tree.root() + "/nonexistent").scan().empty());
}

// What the captured fixture's disks hold: loop10 (MBR), loop11 (GPT) and loop12 (exFAT on the whole
// disk), as tools/capture-udev-fixtures.sh made them.
std::vector<DiskInfo> capturedDisks() {
    return {
        {"loop10",
         131072 * kSector,
         "dos",
         "",
         "",
         {{1, "loop10p1", 32768 * kSector, "dos", "0x7", "MY STICK"},
          {2, "loop10p2", 32768 * kSector, "dos", "0x83", "fat chance"},
          {3, "loop10p3", 63488 * kSector, "dos", "0xc", ""}}},
        {"loop11",
         65536 * kSector,
         "gpt",
         "",
         "",
         {{1, "loop11p1", 32768 * kSector, "gpt", "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "DATA"}}},
        {"loop12", 32768 * kSector, "", "exfat", "WHOLE", {}},
    };
}

// Disk images laid out as the captured disks were (tables, file systems), with no udev record:
// loop10 (MBR), loop11 (GPT), loop12 (exFAT on the whole disk). The partitions' sysfs entries too,
// where `partitionsInSysfs` (the captured tree has its own).
void layOutCapturedDisks(SystemTree& tree, bool partitionsInSysfs) {
    using Partitions = std::vector<SystemTree::Partition>;
    const auto partitions = [&](Partitions list) {
        return partitionsInSysfs ? list : Partitions();
    };
    tree.addDisk("loop10", 131072,
                 partitions({{1, 2048, 32768}, {2, 34816, 32768}, {3, 67584, 63488}}),
                 "label: dos\\nstart=2048,size=32768,type=7\\nstart=34816,size=32768,type=83\\n"
                 "start=67584,size=63488,type=c\\n");
    tree.formatExfat("loop10", 2048, 32768, "MY STICK");
    tree.formatExfat("loop10", 34816, 32768, "fat chance");
    tree.addDisk("loop11", 65536, partitions({{1, 2048, 32768}}),
                 "label: gpt\\nstart=2048,size=32768,type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n");
    tree.formatExfat("loop11", 2048, 32768, "DATA");
    tree.addDisk("loop12", 32768, {}, "");
    tree.formatExfat("loop12", 0, 32768, "WHOLE");
}

std::string rendered(const std::vector<DiskInfo>& disks) {
    std::string listing;
    for (const DiskInfo& disk : disks) {
        listing += renderDiskListing(disk);
    }
    return listing;
}

TEST_F(DiskScannerTest, PartitionTablesTypesAndLabels) {
    // MBR: exFAT on an NTFS-typed partition, exFAT whose label mentions fat on a Linux type, and
    // a FAT32-typed partition without a file system; GPT: a basic-data partition with exFAT; exFAT
    // on the whole disk, whose boot sector looks like an MBR, but there is no table.
    layOutCapturedDisks(tree, true);
    // A disk whose node cannot be read: sizes from sysfs only.
    tree.addDisk("sde", 8192, {{1, 2048, 4096}}, "", false);
    // Left out: a RAM disk and an empty loop device.
    tree.addDisk("ram0", 8192, {}, "");
    tree.addDisk("loop3", 0, {}, "");

    std::vector<DiskInfo> expected = capturedDisks();
    expected.insert(expected.begin(),
                    {"sde", 8192 * kSector, "", "", "", {{1, "sde1", 4096 * kSector, "", "", ""}}});
    EXPECT_EQ(DiskScanner(tree.root()).scan(), expected);
}

// udev's facts, captured from a systemd-udevd on real loop disks: read without any device node.
TEST(DiskScannerUdevRoute, ListsFromUdevsFactsWithoutReadingADevice) {
    const std::string root = EXFATBAR_FIXTURES_DIR "/udev-scan";
    ASSERT_FALSE(std::filesystem::exists(root + "/dev")) << "no device may be needed";
    EXPECT_EQ(DiskScanner(root).scan(), capturedDisks());
}

TEST_F(DiskScannerTest, BothRoutesGiveTheSameListing) {
    // The captured tree, with disk images laid out as the captured disks were, in place of their
    // nodes; and a disk udev knows nothing about, and one with a partition it knows nothing about.
    std::filesystem::copy(EXFATBAR_FIXTURES_DIR "/udev-scan", tree.root(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    layOutCapturedDisks(tree, false);
    tree.addDisk("sdz", 16384, {{1, 2048, 8192}}, "label: dos\\nstart=2048,size=8192,type=7\\n");
    tree.formatExfat("sdz", 2048, 8192, "UNKNOWN");

    std::vector<DiskInfo> expected = capturedDisks();
    expected.insert(expected.begin(), {"sdz",
                                       16384 * kSector,
                                       "dos",
                                       "",
                                       "",
                                       {{1, "sdz1", 8192 * kSector, "dos", "0x7", "UNKNOWN"}}});
    const std::vector<DiskInfo> throughUdev = DiskScanner(tree.root()).scan();
    const std::vector<DiskInfo> probed =
        DiskScanner(tree.root(), {}, DiskScanner::Route::ProbeOnly).scan();
    EXPECT_EQ(throughUdev, expected);
    EXPECT_EQ(probed, expected);
    EXPECT_EQ(rendered(throughUdev), rendered(probed));

    // udev's entry of one partition gone: that disk is read instead.
    std::filesystem::remove(tree.root() + "/run/udev/data/b259:1");
    EXPECT_EQ(DiskScanner(tree.root()).scan(), expected);
}

// The pages of `path` that are in the page cache, by page number.
std::vector<bool> residentPages(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    void* mapped = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    std::vector<unsigned char> pages(static_cast<size_t>((size + 4095) / 4096));
    ::mincore(mapped, static_cast<size_t>(size), pages.data());
    ::munmap(mapped, static_cast<size_t>(size));
    ::close(fd);
    std::vector<bool> resident;
    for (unsigned char page : pages) {
        resident.push_back((page & 1) != 0);
    }
    return resident;
}

// The read-ahead the probing asks for, seen on an image file whose cache was dropped: the pages
// libblkid reads on its way to exFAT, and the page of the root folder that holds the label, found
// from the boot sector; not the rest of the volume.
TEST_F(DiskScannerTest, AsksForThePagesTheProbesRead) {
    constexpr std::uint64_t kStart = 2048;     // sectors: 1 MiB
    constexpr std::uint64_t kSectors = 32768;  // 16 MiB
    tree.addDisk("sdz", 65536, {{1, kStart, kSectors}}, "label: dos\n2048,32768,7\n");
    tree.formatExfat("sdz", kStart, kSectors, "PAGES");
    const std::string image = tree.node("sdz");
    // Where the label entry (0x83, then "PAGES" in UTF-16) lies.
    std::string bytes;
    {
        QFile file(QString::fromStdString(image));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes = file.readAll().toStdString();
    }
    const std::string entry = std::string("\x83\x05P\0A\0G\0E\0S\0", 12);
    const size_t label = bytes.find(entry, kStart * kSector);
    ASSERT_NE(label, std::string::npos);

    const int fd = ::open(image.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    if (residentPages(image)[label / 4096]) {
        ::close(fd);
        GTEST_SKIP() << "the page cache of this file system cannot be dropped";
    }
    const DiskToProbe disk{image, 65536 * kSector, {{1, kStart * kSector, kSectors * kSector}}};
    requestFixedAreas(fd, disk);
    requestLabelAreas(fd, disk);
    const std::uint64_t volume = kStart * kSector / 4096;
    const std::vector<std::uint64_t> wanted = {
        0,  // the partition table
        volume,      volume + 2,  volume + 4,   volume + 8,
        volume + 16, volume + 64, volume + 512, volume + kSectors * kSector / 4096 - 1,
        label / 4096};
    std::vector<bool> resident;
    for (int tries = 0; tries < 100; ++tries) {
        resident = residentPages(image);
        bool all = true;
        for (std::uint64_t page : wanted) {
            all = all && resident[page];
        }
        if (all) {
            break;
        }
        ::usleep(10'000);
    }
    for (std::uint64_t page : wanted) {
        EXPECT_TRUE(resident[page]) << "page " << page << " was not asked for";
    }
    // Far from every area the probes read.
    EXPECT_FALSE(resident[volume + 1024]) << "the middle of the volume was read";
    EXPECT_FALSE(resident[volume + 3000]) << "the middle of the volume was read";
    ::close(fd);
}

}  // namespace
