#include "helpers/DiskProbe.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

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

// How much of the start of a partition the file-system probes read.
constexpr off_t kProbeArea = 1 << 17;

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

DiskFacts probeDisk(const DiskToProbe& disk) {
    DiskFacts facts;
    facts.partitions.resize(disk.partitions.size());
    // The disk is opened once: one read of its table serves all its partitions, and each
    // partition is probed through it, so the disk's cache serves them all where each partition's
    // own node would start cold. An unreadable disk keeps empty facts.
    const int fd = ::open(disk.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return facts;
    }
    // The probes read a few hundred bytes at many places near the start of each area: one
    // read-ahead per area, all asked for before the first probe, brings them in together
    // instead of as one device request each.
    for (const DiskToProbe::Partition& partition : disk.partitions) {
        ::posix_fadvise(fd, static_cast<off_t>(partition.startBytes), kProbeArea,
                        POSIX_FADV_WILLNEED);
    }
    const std::map<unsigned, TableEntry> table = readPartitionTable(fd, facts.scheme);
    // A file system on the whole disk: its boot sector can pass for an MBR (exFAT's and FAT's
    // do), so a disk without partitions is probed whatever table was seen.
    if (disk.partitions.empty()) {
        std::tie(facts.fileSystem, facts.label) = probeFileSystem(fd, 0, disk.sizeBytes);
        if (!facts.fileSystem.empty()) {
            facts.scheme.clear();
        }
    }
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
    ::close(fd);
    return facts;
}

std::string fileSystemTypeOf(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::string();
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::string type =
        size > 0 ? probeFileSystem(fd, 0, static_cast<std::uint64_t>(size)).first : std::string();
    ::close(fd);
    return type;
}
