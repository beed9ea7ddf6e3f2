/*
 * Lists the block devices under root_'s /sys/block with their partitions and fills in each disk's
 * table scheme, file system and labels. Each disk and its partitions become a DiskInfo and a
 * matching DiskToProbe, kept at the same index together with an optional DiskFacts. When udev's
 * database is used and knows a disk, its facts come from there. Only the disks still without facts
 * are handed together to probeDisksInChild. The facts are then copied into the DiskInfo entries,
 * and disks and partitions are sorted last.
 */
#include "helpers/DiskScanner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers/UdevDatabase.h"

namespace fs = std::filesystem;

namespace {

std::string readFirstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// A count of 512-byte sectors in the sysfs attribute `name` of a device, in bytes.
std::uint64_t readSectors(const fs::path& path, const char* name = "size") {
    const std::string text = readFirstLine(path / name);
    // sysfs counts in 512-byte sectors whatever the device's own sector size.
    try {
        // A missing or empty attribute makes stoull throw, so such a device reads as 0 bytes;
        // "2048" gives 1048576.
        return std::stoull(text) * 512;
    } catch (const std::exception&) {
        return 0;
    }
}

// The /dev node of a kernel block device name ("cciss!c0d0" names /dev/cciss/c0d0).
std::string deviceNode(std::string name) {
    std::replace(name.begin(), name.end(), '!', '/');
    return "/dev/" + name;
}

bool lessByKernelOrder(const std::string& a, const std::string& b) {
    // loop2 before loop10, sdz before sdaa.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

std::vector<DiskInfo> DiskScanner::scan() const {
    std::vector<DiskInfo> disks;
    std::vector<DiskToProbe> toProbe;
    // udev's database, where there is one, holds the facts already: no device need be read.
    const UdevDatabase udev(root_);
    const bool useUdev = route_ == Route::UdevWhereItKnows && udev.exists();
    std::vector<std::optional<DiskFacts>> facts;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ + "/sys/block", error)) {
        DiskInfo disk;
        disk.name = entry.path().filename().string();
        disk.sizeBytes = readSectors(entry.path());
        // rfind at position 0 is a prefix test, so "ram0" is skipped but "myram" is not.
        if (disk.sizeBytes == 0 || disk.name.rfind("ram", 0) == 0) {
            continue;  // empty loop devices, RAM disks
        }
        // The node is prefixed with root_, like the sysfs path, so fixtures resolve under the same
        // root.
        DiskToProbe probe{root_ + deviceNode(disk.name), disk.sizeBytes, {}};
        std::vector<std::string> partitionNumbers;
        std::error_code partitionsError;
        for (const fs::directory_entry& child :
             fs::directory_iterator(entry.path(), partitionsError)) {
            const std::string number = readFirstLine(child.path() / "partition");
            // Only partitions have a "partition" attribute; other children such as "queue" are
            // passed over.
            if (number.empty()) {
                continue;
            }
            PartitionInfo partition;
            partition.name = child.path().filename().string();
            try {
                partition.number = static_cast<unsigned>(std::stoul(number));
            } catch (const std::exception&) {
                continue;
            }
            partition.sizeBytes = readSectors(child.path());
            probe.partitions.push_back(
                {partition.number, readSectors(child.path(), "start"), partition.sizeBytes});
            // "dev" holds the partition's "MAJOR:MINOR", the key udev's entries are looked up by.
            partitionNumbers.push_back(readFirstLine(child.path() / "dev"));
            disk.partitions.push_back(std::move(partition));
        }
        // Without udev every disk gets nullopt here, so every disk is probed below.
        facts.push_back(useUdev
                            ? udev.diskFacts(readFirstLine(entry.path() / "dev"), partitionNumbers)
                            : std::nullopt);
        disks.push_back(std::move(disk));
        toProbe.push_back(std::move(probe));
    }

    // The disks udev knows nothing about (or every disk, without udev) are read.
    std::vector<size_t> unknown;
    std::vector<DiskToProbe> probes;
    for (size_t i = 0; i < disks.size(); ++i) {
        if (!facts[i]) {
            unknown.push_back(i);
            probes.push_back(std::move(toProbe[i]));
        }
    }
    // probed[j] is read as the answer for probes[j], which came from disks[unknown[j]].
    const std::vector<std::optional<DiskFacts>> probed = probeDisksInChild(probes, limits_);
    for (size_t j = 0; j < unknown.size(); ++j) {
        facts[unknown[j]] = probed[j];
    }
    for (size_t i = 0; i < disks.size(); ++i) {
        DiskInfo& disk = disks[i];
        if (facts[i]) {
            disk.scheme = facts[i]->scheme;
            disk.fileSystem = facts[i]->fileSystem;
            disk.label = facts[i]->label;
            // Facts are matched to partitions by index, in the directory order both lists were
            // built in.
            for (size_t p = 0; p < disk.partitions.size() && p < facts[i]->partitions.size(); ++p) {
                disk.partitions[p].scheme = facts[i]->partitions[p].scheme;
                disk.partitions[p].type = facts[i]->partitions[p].type;
                disk.partitions[p].label = facts[i]->partitions[p].label;
            }
        }
        // Sorting only after the copy keeps the index match above valid.
        std::sort(
            disk.partitions.begin(), disk.partitions.end(),
            [](const PartitionInfo& a, const PartitionInfo& b) { return a.number < b.number; });
    }
    std::sort(disks.begin(), disks.end(), [](const DiskInfo& a, const DiskInfo& b) {
        return lessByKernelOrder(a.name, b.name);
    });
    return disks;
}
