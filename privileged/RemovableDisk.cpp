#include "privileged/RemovableDisk.h"

#include <climits>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "common/FirstLine.h"
#include "common/UdevRecord.h"

namespace {

// Far more than any device tree has between a disk and the root.
constexpr int kDeepest = 32;

std::optional<std::string> resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::optional<std::string>(buffer)
                                                       : std::nullopt;
}

// The administrator's mark on `majorMinor` in udev's record: "1", "0", or empty.
std::string udisksSystem(const SystemRoots& roots, const std::string& majorMinor) {
    const auto record = readUdevRecord(roots.udev + "/run/udev/data", majorMinor);
    if (!record) {
        return std::string();
    }
    const auto mark = record->find("UDISKS_SYSTEM");
    return mark != record->end() ? mark->second : std::string();
}

// The bus (or class) of the device folder `folder`, where its subsystem link leads in `sysfs`:
// "usb" for .../bus/usb. Empty without a link, or with one that leads anywhere else.
std::string subsystemOf(const std::string& sysfs, const std::string& folder) {
    const std::optional<std::string> target = resolved(folder + "/subsystem");
    for (const std::string kind : {"/bus/", "/class/"}) {
        const std::string prefix = sysfs + kind;
        if (target && target->rfind(prefix, 0) == 0 &&
            target->find('/', prefix.size()) == std::string::npos) {
            return target->substr(prefix.size());
        }
    }
    return std::string();
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

bool isRemovableDisk(const SystemRoots& roots, const std::string& partitionMajorMinor) {
    const std::optional<std::string> sysfs = resolved(roots.sys + "/sys");
    const std::optional<std::string> partition =
        resolved(roots.sys + "/sys/dev/block/" + partitionMajorMinor);
    if (!sysfs || !partition || !startsWith(*partition, (*sysfs + "/devices/").c_str())) {
        return false;
    }
    const std::string disk = ::access((*partition + "/partition").c_str(), F_OK) == 0
                                 ? partition->substr(0, partition->rfind('/'))
                                 : *partition;
    const std::string name = disk.substr(disk.rfind('/') + 1);
    if (startsWith(name, "loop")) {
        return false;
    }
    for (const std::string& majorMinor : {partitionMajorMinor, firstLine(disk + "/dev")}) {
        const std::string mark = udisksSystem(roots, majorMinor);
        if (mark == "1" || mark == "0") {
            return mark == "0";
        }
    }
    if (firstLine(disk + "/removable") == "1" || startsWith(name, "msblk") ||
        startsWith(name, "mspblk")) {
        return true;
    }
    std::string parent = disk;
    for (int depth = 0; depth < kDeepest; ++depth) {
        parent = parent.substr(0, parent.rfind('/'));
        if (!startsWith(parent, (*sysfs + "/devices/").c_str())) {
            break;
        }
        const std::string bus = subsystemOf(*sysfs, parent);
        if (bus == "usb" || bus == "firewire") {
            return true;
        }
        if (bus == "mmc" && startsWith(name, "mmcblk")) {
            // The card's kind; a card without one is an SD card (the kernel names eMMC "MMC").
            if (::access((parent + "/type").c_str(), F_OK) != 0) {
                return true;
            }
            const std::string type = firstLine(parent + "/type");
            return type == "SD" || type == "SDIO" || type == "SDcombo";
        }
    }
    return false;
}
