#include "standins/RemovableGuess.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>

#include "common/FirstLine.h"
#include "privileged/RemovableDisk.h"
#include "privileged/SafePath.h"

bool looksRemovableFor(const std::string& name, uid_t uid, const std::string& root) {
    const std::string majorMinor = firstLine(root + "/sys/class/block/" + name + "/dev");
    char partition[PATH_MAX];
    if (majorMinor.empty() ||
        ::realpath((root + "/sys/class/block/" + name).c_str(), partition) == nullptr ||
        ::access((std::string(partition) + "/partition").c_str(), F_OK) != 0) {
        return false;
    }
    // The helper's own rule, read as the user may read it.
    SystemRoots roots;
    roots.sys = root;
    roots.udev = root;
    if (isRemovableDisk(roots, majorMinor)) {
        return true;
    }
    const std::string disk = std::string(partition).substr(0, std::string(partition).rfind('/'));
    if (disk.substr(disk.rfind('/') + 1).rfind("loop", 0) != 0) {
        return false;
    }
    // The image the loop device was given; " (deleted)" once that file has gone. As the helper
    // reaches it: no link on the way.
    const std::string backing = firstLine(disk + "/loop/backing_file");
    std::string why;
    struct stat image {};
    return !backing.empty() && backing.front() == '/' &&
           walkToFile(root + backing, kAnyOwners, &image, &why).valid() && S_ISREG(image.st_mode) &&
           image.st_uid == uid;
}
