// The floor of a click's work, for bench/run.sh: the least a program can do to learn what the
// listing and the mount list tell, with nothing of exfatbar's.
//
//   exfatbar_listing_floor probe   the disks and partitions from sysfs, then the partition tables,
//                                  the file-system types and labels read from the devices: every
//                                  area asked for at once across all disks before any is read,
//                                  then only the areas that were found to be needed (an exFAT
//                                  volume's label lies in its root folder)
//   exfatbar_listing_floor udev    the same facts from sysfs and udev's database, no device read
//   exfatbar_listing_floor mounts  /proc/self/mountinfo, read whole
//
// It knows the layouts the bench makes and the usual ones (MBR, GPT; exFAT, squashfs, ext2/3/4,
// FAT) and nothing else. It prints one line of counts, so that nothing can be left undone.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string readSmall(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

std::uint64_t number(const std::string& text) {
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

struct Partition {
    std::string name;
    std::string majorMinor;
    std::uint64_t start = 0;  // bytes
    std::uint64_t size = 0;
};

struct Disk {
    std::string name;
    std::string majorMinor;
    std::uint64_t size = 0;
    std::vector<Partition> partitions;
    int fd = -1;
};

std::vector<Disk> walkSysfs() {
    std::vector<Disk> disks;
    DIR* block = ::opendir("/sys/block");
    if (block == nullptr) {
        return disks;
    }
    while (const dirent* entry = ::readdir(block)) {
        const std::string name = entry->d_name;
        if (name[0] == '.' || name.rfind("ram", 0) == 0) {
            continue;
        }
        const std::string folder = "/sys/block/" + name;
        Disk disk{name,
                  firstLine(readSmall(folder + "/dev")),
                  number(readSmall(folder + "/size")) * 512,
                  {},
                  -1};
        if (disk.size == 0) {
            continue;
        }
        if (DIR* children = ::opendir(folder.c_str())) {
            while (const dirent* child = ::readdir(children)) {
                const std::string childName = child->d_name;
                if (childName.rfind(name, 0) != 0) {
                    continue;
                }
                const std::string path = folder + "/" + childName;
                disk.partitions.push_back({childName, firstLine(readSmall(path + "/dev")),
                                           number(readSmall(path + "/start")) * 512,
                                           number(readSmall(path + "/size")) * 512});
            }
            ::closedir(children);
        }
        disks.push_back(std::move(disk));
    }
    ::closedir(block);
    return disks;
}

constexpr std::uint64_t kArea = 4096;

void willNeed(int fd, std::uint64_t offset, std::uint64_t length) {
    ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                    POSIX_FADV_WILLNEED);
}

std::string readArea(int fd, std::uint64_t offset, std::uint64_t length) {
    std::string bytes(length, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

std::uint32_t le32(const std::string& bytes, size_t at) {
    std::uint32_t value = 0;
    if (at + 4 <= bytes.size()) {
        std::memcpy(&value, bytes.data() + at, 4);
    }
    return value;
}

// What a volume's first area says: its type, its label, or where the label is still to be read.
struct Volume {
    std::string type;
    std::string label;
    std::uint64_t labelArea = 0;  // an exFAT root folder's first cluster, 0 when none
};

Volume readVolume(const std::string& area, std::uint64_t start) {
    Volume volume;
    if (area.size() >= 512 && area.compare(3, 8, "EXFAT   ") == 0) {
        volume.type = "exfat";
        const unsigned sectorShift = static_cast<unsigned char>(area[108]);
        const unsigned clusterShift = static_cast<unsigned char>(area[109]);
        const std::uint64_t heap = le32(area, 88);
        const std::uint64_t root = le32(area, 96);
        if (sectorShift < 13 && clusterShift < 26 && root >= 2) {
            volume.labelArea = start + ((heap + ((root - 2) << clusterShift)) << sectorShift);
        }
    } else if (area.size() >= 4 && area.compare(0, 4, "hsqs") == 0) {
        volume.type = "squashfs";
    } else if (area.size() >= 1024 + 136 && static_cast<unsigned char>(area[1024 + 56]) == 0x53 &&
               static_cast<unsigned char>(area[1024 + 57]) == 0xef) {
        volume.type = "ext4";
        volume.label =
            std::string(area.c_str() + 1024 + 120, strnlen(area.c_str() + 1024 + 120, 16));
    } else if (area.size() >= 512 && area.compare(82, 5, "FAT32") == 0) {
        volume.type = "vfat";
        volume.label = area.substr(71, 11);
    }
    return volume;
}

int probe() {
    std::vector<Disk> disks = walkSysfs();
    // Every first area, across all disks, asked for before any is read.
    for (Disk& disk : disks) {
        disk.fd = ::open(("/dev/" + disk.name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (disk.fd < 0) {
            continue;
        }
        willNeed(disk.fd, 0, 8 * kArea);  // the MBR, a GPT's header and entries, a volume
        for (const Partition& partition : disk.partitions) {
            willNeed(disk.fd, partition.start, kArea);
        }
    }
    size_t types = 0;
    size_t labels = 0;
    std::vector<std::pair<int, std::uint64_t>> labelAreas;
    for (Disk& disk : disks) {
        if (disk.fd < 0) {
            continue;
        }
        const std::string head = readArea(disk.fd, 0, 8 * kArea);
        // MBR types, or the GPT's entries.
        if (head.size() >= 1024 && head.compare(512, 8, "EFI PART") == 0) {
            for (size_t entry = 1024; entry + 128 <= head.size(); entry += 128) {
                types += le32(head, entry) != 0 ? 1 : 0;
            }
        } else if (head.size() >= 512 && static_cast<unsigned char>(head[510]) == 0x55) {
            for (int i = 0; i < 4; ++i) {
                types += head[446 + 16 * i + 4] != 0 ? 1 : 0;
            }
        }
        std::vector<std::pair<std::uint64_t, std::string>> volumes;
        if (disk.partitions.empty()) {
            volumes.emplace_back(0, head.substr(0, kArea * 2));
        }
        for (const Partition& partition : disk.partitions) {
            volumes.emplace_back(partition.start, readArea(disk.fd, partition.start, kArea));
        }
        for (const auto& [start, area] : volumes) {
            const Volume volume = readVolume(area, start);
            labels += volume.label.empty() ? 0 : 1;
            if (volume.labelArea != 0) {
                labelAreas.emplace_back(disk.fd, volume.labelArea);
                willNeed(disk.fd, volume.labelArea, kArea);
            }
        }
    }
    // The exFAT labels, all asked for before any is read.
    for (const auto& [fd, offset] : labelAreas) {
        const std::string folder = readArea(fd, offset, kArea);
        for (size_t at = 0; at + 32 <= folder.size(); at += 32) {
            if (static_cast<unsigned char>(folder[at]) == 0x83) {
                ++labels;
                break;
            }
        }
    }
    for (Disk& disk : disks) {
        if (disk.fd >= 0) {
            ::close(disk.fd);
        }
    }
    std::printf("disks %zu types %zu labels %zu\n", disks.size(), types, labels);
    return 0;
}

int udev() {
    const std::vector<Disk> disks = walkSysfs();
    size_t facts = 0;
    const auto read = [&facts](const std::string& majorMinor) {
        const std::string text = readSmall("/run/udev/data/b" + majorMinor);
        for (const char* key : {"E:ID_PART_TABLE_TYPE=", "E:ID_PART_ENTRY_TYPE=", "E:ID_FS_TYPE=",
                                "E:ID_FS_LABEL_ENC="}) {
            facts += text.find(key) != std::string::npos ? 1 : 0;
        }
    };
    for (const Disk& disk : disks) {
        read(disk.majorMinor);
        for (const Partition& partition : disk.partitions) {
            read(partition.majorMinor);
        }
    }
    std::printf("disks %zu facts %zu\n", disks.size(), facts);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == "probe") {
        return probe();
    }
    if (mode == "udev") {
        return udev();
    }
    if (mode == "mounts") {
        std::printf("%zu bytes\n", readSmall("/proc/self/mountinfo").size());
        return 0;
    }
    std::fputs("usage: exfatbar_listing_floor probe|udev|mounts\n", stderr);
    return 2;
}
