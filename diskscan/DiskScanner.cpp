#include "diskscan/DiskScanner.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "diskscan/UdevDatabase.h"

namespace {

// The first line of the small file (a sysfs attribute) `name` in the folder `folder`, or the
// empty text. Opened relative to the folder: the kernel then looks up one or two names, not the
// whole path from the root, which is most of what a sysfs read costs.
std::string readFirstLine(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::string();
    }
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    const std::string_view text(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    return std::string(text.substr(0, text.find('\n')));
}

// The KEY=VALUE lines of the uevent file `name` in the folder `folder`; empty when unreadable.
std::map<std::string, std::string> readUevent(int folder, const std::string& name) {
    std::map<std::string, std::string> values;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return values;
    }
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string_view text(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    while (!text.empty()) {
        const std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        if (const size_t equals = line.find('='); equals != std::string_view::npos) {
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return values;
}

// A count of 512-byte sectors in a sysfs attribute, in bytes.
std::uint64_t readSectors(int folder, const std::string& name) {
    const std::string text = readFirstLine(folder, name);
    // sysfs counts in 512-byte sectors whatever the device's own sector size.
    try {
        return std::stoull(text) * 512;
    } catch (const std::exception&) {
        return 0;
    }
}

// The names in the folder `fd` (which this takes over and closes), "." and ".." left out.
std::vector<std::string> namesIn(int fd) {
    std::vector<std::string> names;
    DIR* folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (folder == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(folder);
    return names;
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
    const int block = ::open((root_ + "/sys/block").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : namesIn(block >= 0 ? ::dup(block) : -1)) {
        DiskInfo disk;
        disk.name = name;
        disk.sizeBytes = readSectors(block, name + "/size");
        if (disk.sizeBytes == 0 || disk.name.rfind("ram", 0) == 0) {
            continue;  // empty loop devices, RAM disks
        }
        const int folder = ::openat(block, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DiskToProbe probe{root_ + deviceNode(disk.name), disk.sizeBytes, {}};
        std::vector<std::string> partitionNumbers;
        for (const std::string& child : namesIn(folder >= 0 ? ::dup(folder) : -1)) {
            // A partition's folder is named after its disk (sdb1, nvme0n1p1, loop0p1); the other
            // entries are the disk's own attributes.
            if (child.rfind(disk.name, 0) != 0) {
                continue;
            }
            // Its uevent says in one read that it is a partition, its number and its device
            // number.
            const std::map<std::string, std::string> event = readUevent(folder, child + "/uevent");
            const auto found = event.find("PARTN");
            const std::string number = found != event.end() ? found->second : std::string();
            if (number.empty()) {
                continue;
            }
            PartitionInfo partition;
            partition.name = child;
            try {
                partition.number = static_cast<unsigned>(std::stoul(number));
            } catch (const std::exception&) {
                continue;
            }
            partition.sizeBytes = readSectors(folder, child + "/size");
            probe.partitions.push_back(
                {partition.number, readSectors(folder, child + "/start"), partition.sizeBytes});
            const auto major = event.find("MAJOR");
            const auto minor = event.find("MINOR");
            partitionNumbers.push_back(major != event.end() && minor != event.end()
                                           ? major->second + ":" + minor->second
                                           : std::string());
            disk.partitions.push_back(std::move(partition));
        }
        facts.push_back(useUdev ? udev.diskFacts(readFirstLine(folder, "dev"), partitionNumbers)
                                : std::nullopt);
        if (folder >= 0) {
            ::close(folder);
        }
        disks.push_back(std::move(disk));
        toProbe.push_back(std::move(probe));
    }
    if (block >= 0) {
        ::close(block);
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
            for (size_t p = 0; p < disk.partitions.size() && p < facts[i]->partitions.size(); ++p) {
                disk.partitions[p].scheme = facts[i]->partitions[p].scheme;
                disk.partitions[p].type = facts[i]->partitions[p].type;
                disk.partitions[p].label = facts[i]->partitions[p].label;
            }
        }
        std::sort(
            disk.partitions.begin(), disk.partitions.end(),
            [](const PartitionInfo& a, const PartitionInfo& b) { return a.number < b.number; });
    }
    std::sort(disks.begin(), disks.end(), [](const DiskInfo& a, const DiskInfo& b) {
        return lessByKernelOrder(a.name, b.name);
    });
    return disks;
}
