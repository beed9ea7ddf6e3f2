/*
 * Builds one mount list line from a mount entry, escaping its device, mount point, type and each
 * option.
 */
#include "standins/MountLine.h"

#include <string_view>

std::string renderMountLine(const MountInfoEntry& entry) {
    std::string line = escapeMountText(entry.source, MountTextPart::Device) + " on " +
                       escapeMountText(entry.mountPoint, MountTextPart::MountPoint) + " (" +
                       escapeMountText(entry.fileSystemType, MountTextPart::Device);
    // The options come from the kernel with its escapes still in place.
    std::string_view options = entry.mountOptions;
    // Each comma-separated option is escaped apart and preceded by ", ", so "rw,nosuid" gives
    // "(exfat, rw, nosuid)" and no options give "(exfat)".
    while (!options.empty()) {
        const size_t comma = options.find(',');
        line += ", ";
        line += escapeMountText(options.substr(0, comma), MountTextPart::Device);
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
    }
    line += ')';
    return line;
}
