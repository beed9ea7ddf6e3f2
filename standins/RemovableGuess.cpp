#include "standins/RemovableGuess.h"

#include <fstream>
#include <string>

#include <sys/stat.h>

bool looksRemovableFor(const BlockDevice& partition, uid_t uid) {
    if (isRemovableDisk(std::string(), partition.disk())) {
        return true;
    }
    std::ifstream file("/sys/block/" + partition.disk() + "/loop/backing_file");
    std::string backing;
    std::getline(file, backing);
    struct stat image {};
    return partition.disk().rfind("loop", 0) == 0 && !backing.empty() &&
           ::stat(backing.c_str(), &image) == 0 && image.st_uid == uid;
}
