#include "diskscan/DiskProbe.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include <blkid.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string lookup(blkid_probe probe, const char* name) {
    const char* value = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &value, &length) != 0 || value == nullptr) {
        return std::string();
    }
    // libblkid counts the terminating zero in the length.
    return std::string(value, strnlen(value, length));
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

constexpr std::uint64_t kPage = 4096;
// Where libblkid's file-system probes look for their signatures in a volume (as libblkid 2.38 was
// seen reading exFAT, FAT, NTFS, ext4 and empty volumes): the pages at these offsets from its
// start, and its last page. A page read for nothing costs about as much as a page read late, so
// only the pages read on the way to exFAT, the probes' usual end, are asked for; a volume of
// another kind may have a page or two read when the probes come to it.
// Neighbouring pages go as one request.
struct Pages {
    std::uint64_t offset;
    std::uint64_t length;
};
constexpr Pages kSignaturePages[] = {{0, 68 << 10}, {256 << 10, 4 << 10}, {2048 << 10, 4 << 10}};
// The partition tables: an MBR, or a GPT's header and entries, at the start of the disk.
constexpr std::uint64_t kTableArea = 20 << 10;
// The most asked for at one place that depends on a volume's contents.
constexpr std::uint64_t kLabelAreaLimit = 1 << 16;

void request(int fd, std::uint64_t offset, std::uint64_t length) {
    ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                    POSIX_FADV_WILLNEED);
}

// The volumes of a disk: its partitions, or the whole disk when it has none. (offset, length)
std::vector<std::pair<std::uint64_t, std::uint64_t>> volumesOf(const DiskToProbe& disk) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> volumes;
    if (disk.partitions.empty()) {
        volumes.emplace_back(0, disk.sizeBytes);
    }
    for (const DiskToProbe::Partition& partition : disk.partitions) {
        if (partition.sizeBytes > 0) {
            volumes.emplace_back(partition.startBytes, partition.sizeBytes);
        }
    }
    return volumes;
}

std::uint64_t little(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Where the label of the volume whose first sector is `sector` lies, relative to the volume's
// start: (offset, length) pairs; none for a file system that keeps it in the areas asked for
// already, or an unknown one. Every figure is checked against the volume's length, so a forged
// boot sector asks for nothing outside the volume.
std::vector<std::pair<std::uint64_t, std::uint64_t>> labelAreas(const unsigned char* sector,
                                                                std::uint64_t length) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> areas;
    const auto add = [&](std::uint64_t offset, std::uint64_t size) {
        if (offset < length && size > 0) {
            areas.emplace_back(offset, std::min({size, kLabelAreaLimit, length - offset}));
        }
    };
    if (std::memcmp(sector + 3, "EXFAT   ", 8) == 0) {
        // The start of the root folder, whose first entries hold the label.
        const unsigned sectorShift = sector[108];
        const unsigned clusterShift = sector[109];
        if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) {
            return areas;
        }
        const std::uint64_t heap = little(sector + 88, 4) << sectorShift;
        const std::uint64_t root = little(sector + 96, 4);
        const std::uint64_t cluster = std::uint64_t{1} << (sectorShift + clusterShift);
        if (root >= 2 && root - 2 < length / cluster) {
            add(heap + (root - 2) * cluster, kPage);
        }
    } else if (std::memcmp(sector + 3, "NTFS    ", 8) == 0) {
        // The MFT's first records, $Volume (record 3) among them.
        const std::uint64_t bytesPerSector = little(sector + 11, 2);
        const unsigned sectorsPerCluster = sector[13];
        if (bytesPerSector < 256 || bytesPerSector > 4096 || sectorsPerCluster == 0 ||
            sectorsPerCluster > 128) {
            return areas;
        }
        const std::uint64_t cluster = bytesPerSector * sectorsPerCluster;
        const auto perRecord = static_cast<signed char>(sector[64]);
        const std::uint64_t record =
            perRecord > 0 ? cluster * static_cast<unsigned>(perRecord)
                          : (perRecord < 0 && perRecord > -32 ? std::uint64_t{1} << -perRecord : 0);
        const std::uint64_t mft = little(sector + 48, 8);
        if (record > 0 && mft < length / cluster) {
            add(mft * cluster, 4 * record);
        }
    } else if (sector[510] == 0x55 && sector[511] == 0xaa && little(sector + 11, 2) >= 512 &&
               sector[13] != 0) {
        // FAT: the root folder, which may hold the label (FAT12/16 after the FATs, FAT32 in a
        // cluster of its own).
        const std::uint64_t bytesPerSector = little(sector + 11, 2);
        const std::uint64_t cluster = bytesPerSector * sector[13];
        const std::uint64_t reserved = little(sector + 14, 2);
        const std::uint64_t fats = sector[16];
        const std::uint64_t rootEntries = little(sector + 17, 2);
        const std::uint64_t fatSize16 = little(sector + 22, 2);
        const std::uint64_t fatSize32 = little(sector + 36, 4);
        if (fatSize16 != 0) {
            add((reserved + fats * fatSize16) * bytesPerSector, rootEntries * 32);
        } else if (std::memcmp(sector + 82, "FAT32", 5) == 0) {
            const std::uint64_t rootCluster = little(sector + 44, 4);
            if (rootCluster >= 2 && rootCluster < length / cluster) {
                add((reserved + fats * fatSize32) * bytesPerSector + (rootCluster - 2) * cluster,
                    cluster);
            }
        }
    }
    return areas;
}

// A partition as the disk's partition table describes it.
struct TableEntry {
    std::string scheme;  // "dos", "gpt", ...
    std::string type;    // "0x7", or a lower-case GUID
};

// Reads the partition table of the open disk `fd` once for all of its partitions: partition
// number to entry, and the scheme of the table in `scheme` (left empty when the disk has none).
std::map<unsigned, TableEntry> readPartitionTable(int fd, std::string& scheme) {
    std::map<unsigned, TableEntry> entries;
    blkid_probe probe = blkid_new_probe();
    if (probe == nullptr) {
        return entries;
    }
    if (blkid_probe_set_device(probe, fd, 0, 0) != 0) {
        blkid_free_probe(probe);
        return entries;
    }
    blkid_probe_enable_superblocks(probe, 0);
    blkid_probe_enable_partitions(probe, 1);
    if (blkid_partlist list = blkid_probe_get_partitions(probe); list != nullptr) {
        if (blkid_parttable table = blkid_partlist_get_table(list); table != nullptr) {
            const char* type = blkid_parttable_get_type(table);
            scheme = type != nullptr ? type : "";
        }
        const int count = blkid_partlist_numof_partitions(list);
        for (int i = 0; i < count; ++i) {
            blkid_partition partition = blkid_partlist_get_partition(list, i);
            const int number = partition != nullptr ? blkid_partition_get_partno(partition) : 0;
            if (number <= 0) {
                continue;
            }
            TableEntry entry;
            blkid_parttable owner = blkid_partition_get_table(partition);
            const char* ownerType = owner != nullptr ? blkid_parttable_get_type(owner) : nullptr;
            entry.scheme = ownerType != nullptr ? ownerType : scheme;
            if (const char* guid = blkid_partition_get_type_string(partition); guid != nullptr) {
                entry.type = lowerCase(guid);
            } else {
                char code[16];
                std::snprintf(code, sizeof code, "0x%x", blkid_partition_get_type(partition));
                entry.type = code;
            }
            entries[static_cast<unsigned>(number)] = entry;
        }
    }
    blkid_free_probe(probe);
    return entries;
}

// The file system in the area of `length` bytes at `offset` of the open device `fd`, and its
// label; both empty when there is none or it cannot be read.
std::pair<std::string, std::string> probeFileSystem(int fd, std::uint64_t offset,
                                                    std::uint64_t length) {
    std::pair<std::string, std::string> found;
    blkid_probe probe = blkid_new_probe();
    if (probe == nullptr) {
        return found;
    }
    if (blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(offset),
                               static_cast<blkid_loff_t>(length)) == 0) {
        blkid_probe_enable_partitions(probe, 0);
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
        // File systems only (no RAID members, crypto containers, ...), and the first that matches.
        blkid_probe_filter_superblocks_usage(probe, BLKID_FLTR_ONLYIN, BLKID_USAGE_FILESYSTEM);
        if (blkid_do_probe(probe) == 0) {
            found = {lookup(probe, "TYPE"), lookup(probe, "LABEL")};
        }
    }
    blkid_free_probe(probe);
    return found;
}

}  // namespace

void requestFixedAreas(int fd, const DiskToProbe& disk) {
    request(fd, 0, std::min(kTableArea, disk.sizeBytes));
    for (const auto& [offset, length] : volumesOf(disk)) {
        for (const Pages& pages : kSignaturePages) {
            if (pages.offset < length) {
                request(fd, offset + pages.offset, std::min(pages.length, length - pages.offset));
            }
        }
        if (length > kPage) {
            request(fd, offset + length - kPage, kPage);
        }
    }
}

void requestLabelAreas(int fd, const DiskToProbe& disk) {
    for (const auto& [offset, length] : volumesOf(disk)) {
        unsigned char sector[512];
        if (length < sizeof sector ||
            ::pread(fd, sector, sizeof sector, static_cast<off_t>(offset)) !=
                static_cast<ssize_t>(sizeof sector)) {
            continue;
        }
        for (const auto& [at, size] : labelAreas(sector, length)) {
            request(fd, offset + at, size);
        }
    }
}

DiskFacts probeDisk(const DiskToProbe& disk, int openFd) {
    DiskFacts facts;
    facts.partitions.resize(disk.partitions.size());
    // The disk is opened once: one read of its table serves all its partitions, and each
    // partition is probed through it, so the disk's cache serves them all where each partition's
    // own node would start cold. An unreadable disk keeps empty facts.
    const int fd =
        openFd >= 0 ? openFd : ::open(disk.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return facts;
    }
    if (openFd < 0) {
        requestFixedAreas(fd, disk);
        requestLabelAreas(fd, disk);
    }
    // A file system on the whole disk: its boot sector can pass for an MBR (exFAT's and FAT's
    // do), so a disk without partitions is probed for one first, and its table counts only where
    // it holds none.
    if (disk.partitions.empty()) {
        std::tie(facts.fileSystem, facts.label) = probeFileSystem(fd, 0, disk.sizeBytes);
        if (!facts.fileSystem.empty()) {
            if (openFd < 0) {
                ::close(fd);
            }
            return facts;
        }
    }
    const std::map<unsigned, TableEntry> table = readPartitionTable(fd, facts.scheme);
    for (size_t i = 0; i < disk.partitions.size(); ++i) {
        const DiskToProbe::Partition& partition = disk.partitions[i];
        if (const auto found = table.find(partition.number); found != table.end()) {
            facts.partitions[i].scheme = found->second.scheme;
            facts.partitions[i].type = found->second.type;
        }
        if (partition.sizeBytes > 0) {
            facts.partitions[i].label =
                probeFileSystem(fd, partition.startBytes, partition.sizeBytes).second;
        }
    }
    if (openFd < 0) {
        ::close(fd);
    }
    return facts;
}
