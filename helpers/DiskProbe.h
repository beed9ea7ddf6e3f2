#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One disk to read: its device node, its size, and the partitions the kernel knows on it.
struct DiskToProbe {
    struct Partition {
        unsigned number = 0;
        std::uint64_t startBytes = 0;
        std::uint64_t sizeBytes = 0;
    };
    std::string node;
    std::uint64_t sizeBytes = 0;
    std::vector<Partition> partitions;
};

// What a disk's own blocks say about it.
struct DiskFacts {
    struct Partition {
        std::string scheme;  // the table that lists the partition: "dos", "gpt", ...
        std::string type;    // "0x7" for MBR, a lower-case GUID for GPT
        std::string label;   // its file system's label
    };
    std::string scheme;      // the disk's partition table
    std::string fileSystem;  // a file system on the whole disk, when it has no partitions
    std::string label;       // that file system's label
    // In the order of DiskToProbe::partitions.
    std::vector<Partition> partitions;

    friend bool operator==(const DiskFacts&, const DiskFacts&) = default;
};

// Reads the partition table and the file-system labels of `disk` with libblkid; the facts stay
// empty where the node cannot be read.
DiskFacts probeDisk(const DiskToProbe& disk);

// The type of the file system on the device node `node` ("exfat", "ext4", ...); the empty text
// when there is none or the node cannot be read.
std::string fileSystemTypeOf(const std::string& node);
