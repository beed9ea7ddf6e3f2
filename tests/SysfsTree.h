#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// A small /sys (and /run/udev) below a folder of the test's own, shaped as on real machines:
// device folders under sys/devices whose subsystem links lead to sys/bus/NAME or
// sys/class/NAME, block devices with their dev, size and removable attributes, the links of
// sys/dev/block and sys/class/block into the device tree, and udev's records.
class SysfsTree {
  public:
    explicit SysfsTree(std::string root) : root_(std::move(root)) {}

    const std::string& root() const { return root_; }

    // A file below the root, its folders made.
    void file(const std::string& path, const std::string& content) const {
        std::filesystem::create_directories(
            std::filesystem::path(root_ + "/" + path).parent_path());
        std::ofstream(root_ + "/" + path) << content;
    }

    // The device folder sys/devices/`path`, its subsystem link to sys/`subsystem` ("bus/usb",
    // "class/nvme"), and its uevent.
    void device(const std::string& path, const std::string& subsystem,
                const std::string& uevent = std::string()) const {
        const std::string folder = root_ + "/sys/devices/" + path;
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(root_ + "/sys/" + subsystem);
        std::filesystem::create_directory_symlink(relative(root_ + "/sys/" + subsystem, folder),
                                                  folder + "/subsystem");
        std::ofstream(folder + "/uevent") << uevent;
    }

    // The whole disk `name` (its device number `majorMinor`) in the device folder `parent` (below
    // sys/devices, "" for none), with one partition: NAME1, or NAMEp1 where the name ends in a
    // digit, of the next device number. Returns the partition's device number.
    std::string disk(const std::string& parent, const std::string& name,
                     const std::string& majorMinor, const std::string& removable) const {
        const std::string folder =
            root_ + "/sys/devices/" + (parent.empty() ? "virtual" : parent) + "/block/" + name;
        const bool digit = !name.empty() && name.back() >= '0' && name.back() <= '9';
        const std::string partition = name + (digit ? "p1" : "1");
        const std::string major = majorMinor.substr(0, majorMinor.find(':'));
        const std::string partitionNumber =
            major + ":" +
            std::to_string(std::stoi(majorMinor.substr(majorMinor.find(':') + 1)) + 1);
        std::filesystem::create_directories(folder + "/" + partition);
        std::ofstream(folder + "/dev") << majorMinor << "\n";
        std::ofstream(folder + "/size") << "131072\n";
        std::ofstream(folder + "/removable") << removable << "\n";
        std::ofstream(folder + "/" + partition + "/dev") << partitionNumber << "\n";
        std::ofstream(folder + "/" + partition + "/partition") << "1\n";
        std::ofstream(folder + "/" + partition + "/start") << "2048\n";
        std::ofstream(folder + "/" + partition + "/size") << "129024\n";
        link(folder, "sys/dev/block/" + majorMinor);
        link(folder + "/" + partition, "sys/dev/block/" + partitionNumber);
        link(folder, "sys/class/block/" + name);
        link(folder + "/" + partition, "sys/class/block/" + partition);
        return partitionNumber;
    }

    // udev's record of the device `majorMinor`.
    void udev(const std::string& majorMinor, const std::string& record) const {
        file("run/udev/data/b" + majorMinor, record);
    }

    // A relative link at `path` (below the root) to the folder `target`, as sysfs makes them.
    void link(const std::string& target, const std::string& path) const {
        const std::string at = root_ + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(at).parent_path());
        std::filesystem::create_directory_symlink(
            relative(target, std::filesystem::path(at).parent_path().string()), at);
    }

  private:
    static std::string relative(const std::string& target, const std::string& from) {
        return std::filesystem::relative(target, from).string();
    }

    std::string root_;
};
