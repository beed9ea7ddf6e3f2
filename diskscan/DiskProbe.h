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

// libblkid reads a disk in many small pieces, each of which the kernel would fetch on its own
// and wait for (libblkid asks for no read-ahead). The two calls below ask the kernel for every
// area the probing will read, without waiting, so that the device's requests go out together and
// the probing then finds them in the page cache. Neither changes what is read, only when; both
// need the open node `fd` to stay open until the probing is done (a block device's cache goes
// with its last opener).
//
// The areas read whatever the disk holds: the partition tables, and for each volume (each
// partition, or the whole disk when it has none) its first 128 KiB, the 4 KiB at 256 KiB and its
// last 4 KiB. Nothing is waited for.
void requestFixedAreas(int fd, const DiskToProbe& disk);
// The areas that depend on what the volumes hold (where an exFAT, FAT or NTFS volume keeps its
// label), found from each volume's first sector, which this reads (from the cache, once the
// fixed areas are in). Nothing else is waited for.
void requestLabelAreas(int fd, const DiskToProbe& disk);

// Reads the partition table and the file-system labels of `disk` with libblkid through the open
// node `fd`, or through a node of its own when `fd` is negative; the facts stay empty where the
// node cannot be read.
DiskFacts probeDisk(const DiskToProbe& disk, int fd = -1);
