#include "standins/RemovableGuess.h"

#include <filesystem>
#include <map>
#include <optional>

#include <sys/stat.h>

#include "common/FirstLine.h"
#include "diskscan/UdevDatabase.h"
#include "privileged/BlockDevice.h"
#include "privileged/SafePath.h"

namespace {

// The whole disk that holds the partition `name`: the folder of sysfs's block devices that has an
// entry of that name.
std::string diskOf(const std::string& name, const std::string& root) {
    std::error_code error;
    for (const auto& disk : std::filesystem::directory_iterator(root + "/sys/block", error)) {
        std::error_code missing;
        if (std::filesystem::exists(disk.path() / name / "partition", missing)) {
            return disk.path().filename().string();
        }
    }
    return std::string();
}

// Whether udev recorded the disk as one on USB (a card reader or stick whose sysfs path hides
// it).
bool udevSaysUsb(const std::string& disk, const std::string& root) {
    const std::optional<std::map<std::string, std::string>> properties =
        UdevDatabase(root).properties(firstLine(root + "/sys/block/" + disk + "/dev"));
    return properties && properties->count("ID_BUS") != 0 && properties->at("ID_BUS") == "usb";
}

}  // namespace

bool looksRemovableFor(const std::string& name, uid_t uid, const std::string& root) {
    const std::string disk = diskOf(name, root);
    if (disk.empty()) {
        return false;
    }
    if (isRemovableDisk(root, disk) || udevSaysUsb(disk, root)) {
        return true;
    }
    if (disk.rfind("loop", 0) != 0) {
        return false;
    }
    // The image the loop device was given; " (deleted)" once that file has gone.
    const std::string backing = firstLine(root + "/sys/block/" + disk + "/loop/backing_file");
    // As the helper reaches it: no link on the way.
    std::string why;
    struct stat image {};
    return !backing.empty() && backing.front() == '/' &&
           walkToFile(root + backing, kAnyOwners, &image, &why).valid() && S_ISREG(image.st_mode) &&
           image.st_uid == uid;
}
