#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskscan/DiskProbe.h"

// udev's database of block devices, as udev leaves it in /run/udev/data (below a root, for
// fixtures): one file per device, "bMAJOR:MINOR", whose "E:KEY=VALUE" lines hold what udev's blkid
// read of it when it appeared. Reading it needs no access to the devices themselves.
class UdevDatabase {
  public:
    explicit UdevDatabase(std::string root = std::string()) : folder_(root + "/run/udev/data") {}

    // Whether there is a database at all (a machine that runs udev).
    bool exists() const;
    // The properties of the device `majorMinor` ("8:17"); nothing when udev has no entry for it.
    std::optional<std::map<std::string, std::string>> properties(
        const std::string& majorMinor) const;
    // The facts of a disk as the probing would read them, from the entries of the disk and of
    // each of its partitions (their numbers in `partitionMajorMinors`, in the order of the
    // facts); nothing when udev lacks any of them.
    std::optional<DiskFacts> diskFacts(const std::string& diskMajorMinor,
                                       const std::vector<std::string>& partitionMajorMinors) const;

  private:
    std::string folder_;
};

// A value of blkid's encoding (udev's ..._ENC properties) with its \xNN escapes turned back into
// their bytes.
std::string decodeUdevEncoded(std::string_view value);
