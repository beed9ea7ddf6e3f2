/*
 * Turns the records of udev's database into the same DiskFacts that probing with libblkid gives.
 * diskFacts reads the disk's record by its major:minor, then one record per partition in the order
 * given. Labels come from the udev-encoded label property, decoded by decodeUdevEncoded. A missing
 * record yields no facts at all, so the caller reads that disk itself.
 */
#include "diskscan/UdevDatabase.h"

#include <algorithm>
#include <cctype>

#include <sys/stat.h>

#include "common/UdevRecord.h"

namespace {

// The value of one hex digit in either case, or -1 so the caller can reject a malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string valueOf(const std::map<std::string, std::string>& properties, const std::string& key) {
    const auto found = properties.find(key);
    return found != properties.end() ? found->second : std::string();
}

// The label of a file system, as the probing keeps it: for file systems only (no RAID member or
// encrypted container), decoded from udev's encoding.
std::string fileSystemLabel(const std::map<std::string, std::string>& properties) {
    // A RAID member or encrypted container can carry a label too, but only file-system labels are
    // kept.
    if (valueOf(properties, "ID_FS_USAGE") != "filesystem") {
        return std::string();
    }
    return decodeUdevEncoded(valueOf(properties, "ID_FS_LABEL_ENC"));
}

}  // namespace

std::string decodeUdevEncoded(std::string_view value) {
    std::string decoded;
    decoded.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // Both hex digits must lie inside the text, so "a\x20b" becomes "a b", while a cut-off or
        // non-hex "\x2" is copied as it stands.
        if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x' &&
            hexValue(value[i + 2]) >= 0 && hexValue(value[i + 3]) >= 0) {
            decoded += static_cast<char>(hexValue(value[i + 2]) * 16 + hexValue(value[i + 3]));
            // Skips the 'x' and both digits; the loop's own increment passes the last one.
            i += 3;
        } else {
            decoded += value[i];
        }
    }
    return decoded;
}

bool UdevDatabase::exists() const {
    struct stat status {};
    return ::stat(folder_.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<std::map<std::string, std::string>> UdevDatabase::properties(
    const std::string& majorMinor) const {
    return readUdevRecord(folder_, majorMinor);
}

std::optional<DiskFacts> UdevDatabase::diskFacts(
    const std::string& diskMajorMinor, const std::vector<std::string>& partitionMajorMinors) const {
    const std::optional<std::map<std::string, std::string>> disk = properties(diskMajorMinor);
    // Without the disk's record udev knows nothing of it, and the disk is left to be probed.
    if (!disk) {
        return std::nullopt;
    }
    DiskFacts facts;
    facts.scheme = valueOf(*disk, "ID_PART_TABLE_TYPE");
    // A file system on the whole disk, when it has no partitions: its boot sector can pass for an
    // MBR, as udev's blkid says too.
    if (partitionMajorMinors.empty() && valueOf(*disk, "ID_FS_USAGE") == "filesystem" &&
        !valueOf(*disk, "ID_FS_TYPE").empty()) {
        facts.fileSystem = valueOf(*disk, "ID_FS_TYPE");
        facts.label = fileSystemLabel(*disk);
        facts.scheme.clear();
    }
    for (const std::string& majorMinor : partitionMajorMinors) {
        const std::optional<std::map<std::string, std::string>> partition = properties(majorMinor);
        if (!partition) {
            // One unknown partition discards the whole disk, since the partitions must line up
            // index by index with the scanner's.
            return std::nullopt;
        }
        std::string type = valueOf(*partition, "ID_PART_ENTRY_TYPE");
        // Lower-cased so GPT type GUIDs read the same as the probing's.
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        facts.partitions.push_back(
            {valueOf(*partition, "ID_PART_ENTRY_SCHEME"), type, fileSystemLabel(*partition)});
    }
    return facts;
}
