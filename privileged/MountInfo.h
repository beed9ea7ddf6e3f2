#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line of /proc/self/mountinfo, its paths and names decoded.
struct MountInfoEntry {
    std::string mountId;  // unique among the mounts that stand now
    std::string majorMinor;
    std::string mountPoint;
    std::string mountOptions;
    std::string fileSystemType;
    std::string source;
    std::string superOptions;
};

// `text` with the kernel's octal escapes (a backslash and three octal digits, as in \040 for a
// space) turned back into their bytes; any other backslash is kept as it stands.
std::string decodeOctalEscapes(std::string_view text);

// The entry described by one mountinfo line, or nothing when the line does not have its fields.
std::optional<MountInfoEntry> parseMountInfoLine(std::string_view line);

// Every entry of a mountinfo text, in the kernel's order; lines that do not parse are left out.
std::vector<MountInfoEntry> parseMountInfo(std::string_view text);

// The entries of the mount table at `path`, this process's mount namespace unless another is
// given; empty when the table cannot be read.
std::vector<MountInfoEntry> readMountInfo(const std::string& path = "/proc/self/mountinfo");

// The latest of `mounts` at `mountPoint`, the one an unmount of that path reaches; nullptr when
// nothing is mounted there.
const MountInfoEntry* latestMountAt(const std::vector<MountInfoEntry>& mounts,
                                    const std::string& mountPoint);

// Whether the comma-separated `options` hold `option` as one whole option.
bool hasMountOption(const std::string& options, const std::string& option);

// The device number `device` as mountinfo writes it, "MAJOR:MINOR".
std::string majorMinorText(dev_t device);

// Whether `mountPoint` lies in a folder where the user `user`'s own volumes are mounted: under
// /media/USER, /run/media/USER or their exfat-volumes folder `volumesFolder`.
bool isUsersOwnMountPoint(const std::string& mountPoint, const std::string& user,
                          const std::string& volumesFolder);

// Which part of a mount list line a text is.
enum class MountTextPart { Device, MountPoint };

// `text` as the mount list prints it: whatever would let a reader split the line anywhere but at
// its real separators keeps (or gets back) the kernel's octal escape. That is every control
// character, line breaks included, the C1 controls, every byte that is not well-formed UTF-8, a
// backslash that would read as an escape, and a space: in a device text or a type every space
// (so none can form " on "), in a mount point a space before "(" (so none can form " ("). Plain
// spaces of a mount point, quotes and non-ASCII letters are printed as they are, and
// decodeOctalEscapes gives the text back.
std::string escapeMountText(std::string_view text, MountTextPart part);
