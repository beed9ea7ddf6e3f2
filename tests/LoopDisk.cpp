/*
 * Gives tests real block devices and mounts: commands go through runShell to losetup, sfdisk,
 * partx, delpart and mkfs.exfat, while /sys, /proc and the mount table are read directly.
 * LoopDisk's factories make or take an image, attach it with losetup and return an owner whose
 * destructor detaches the device and, when ownsImage_ is set, deletes the image. attach partitions
 * a fresh image and passes it to attachImage, which adds the partitions with partx and waits for
 * the first node; attachExfatStick then formats that partition. The free functions check
 * prerequisites and build a private mount namespace with an open FUSE node.
 */
#include "tests/LoopDisk.h"

#include "privileged/MountInfo.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

// popen runs the command through /bin/sh. The output is read to the end even when nobody wants it,
// so the command cannot stall on a full pipe while pclose waits for it. A popen failure, or a
// command ended by a signal, gives -1, which callers treat like any other non-zero status.
int runShell(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        if (output != nullptr) {
            output->append(buffer.data(), got);
        }
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stops at the first missing prerequisite, in this order: root, /dev/loop-control, then each tool
// in turn. The empty string means everything is there.
std::string loopDeviceSkipReason() {
    if (::geteuid() != 0) {
        return "loop devices need root";
    }
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
        return "no /dev/loop-control on this machine";
    }
    for (const char* tool :
         {"/usr/sbin/losetup", "/usr/bin/partx", "/usr/bin/delpart", "/usr/sbin/sfdisk"}) {
        if (::access(tool, X_OK) != 0) {
            return std::string(tool) + " is not installed";
        }
    }
    return std::string();
}

std::unique_ptr<LoopDisk> LoopDisk::attach(const std::string& sfdiskScript, int sizeMiB,
                                           std::string* whyNot) {
    // mkstemp overwrites the XXXXXX in place, so pattern then holds the real path; only that name
    // is needed, so the descriptor is closed at once.
    char pattern[] = "/tmp/exfatbar-disk-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) {
        *whyNot = "cannot create a disk image";
        return nullptr;
    }
    ::close(fd);
    const std::string image = pattern;
    // Bytes are MiB shifted left by 20, so 64 gives 67108864; the cast to uintmax_t is done before
    // the shift, so the shift cannot overflow int.
    std::filesystem::resize_file(image, static_cast<std::uintmax_t>(sizeMiB) << 20);
    // printf turns the backslash-n sequences of the script into the line breaks sfdisk reads, as
    // with attachExfatStick's "label: dos\n,,7\n".
    if (runShell("printf '" + sfdiskScript + "' | /usr/sbin/sfdisk -q '" + image + "'") != 0) {
        std::filesystem::remove(image);
        *whyNot = "sfdisk failed";
        return nullptr;
    }
    std::unique_ptr<LoopDisk> disk = attachImage(image, whyNot);
    if (!disk) {
        std::filesystem::remove(image);
        return nullptr;
    }
    // Set only once attachImage has succeeded. Before that, the failure paths here remove the
    // image themselves; after it, the destructor does.
    disk->ownsImage_ = true;
    return disk;
}

std::unique_ptr<LoopDisk> LoopDisk::attachWhole(const std::string& image, std::string* whyNot) {
    std::string device;
    if (runShell("/usr/sbin/losetup -f --show '" + image + "'", &device) != 0 || device.empty()) {
        *whyNot = "losetup failed";
        return nullptr;
    }
    // losetup --show prints the device path followed by a newline. The newline is trimmed, and
    // only the part after the last slash is kept, so /dev/loop3 becomes loop3.
    while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) {
        device.pop_back();
    }
    std::unique_ptr<LoopDisk> disk(new LoopDisk(image, device.substr(device.rfind('/') + 1), true));
    // No partitions are added for a whole-disk image, but any that an earlier user of the same
    // loop number left behind are removed.
    disk->dropPartitions();
    return disk;
}

std::unique_ptr<LoopDisk> LoopDisk::attachExfatStick(std::string* whyNot, const std::string& label,
                                                     int sizeMiB) {
    std::unique_ptr<LoopDisk> disk = attach("label: dos\\n,,7\\n", sizeMiB, whyNot);
    if (!disk) {
        return nullptr;
    }
    std::string quotedLabel;
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so the label
    // passes intact through the shell inside single quotes; for example, it's becomes -L
    // 'it'\''s'.
    for (const char c : label) {
        quotedLabel += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    const std::string labelOption = label.empty() ? "" : "-L '" + quotedLabel + "' ";
    if (runShell("/usr/sbin/mkfs.exfat " + labelOption + disk->partitionDevice(1) +
                 " >/dev/null 2>&1") != 0) {
        *whyNot = "mkfs.exfat could not format " + disk->partitionDevice(1);
        // disk goes out of scope here, so its destructor detaches the device and, since ownsImage_
        // is set, deletes the image.
        return nullptr;
    }
    return disk;
}

std::unique_ptr<LoopDisk> LoopDisk::attachImage(const std::string& image, std::string* whyNot,
                                                bool directIo) {
    std::string device;
    const std::string options = directIo ? " --direct-io=on" : "";
    if (runShell("/usr/sbin/losetup -f --show" + options + " '" + image + "'", &device) != 0 ||
        device.empty()) {
        *whyNot = "losetup failed";
        return nullptr;
    }
    while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) {
        device.pop_back();
    }
    std::unique_ptr<LoopDisk> disk(
        new LoopDisk(image, device.substr(device.rfind('/') + 1), false));
    // The kernel here does not read partition tables of loop devices by itself. Partitions left on
    // this loop device by one that went before are no one's any more.
    disk->dropPartitions();
    std::string partxSaid;
    // 2>&1 folds partx's error messages into partxSaid, so the reason it gives reaches whyNot. On
    // this failure the returned-less disk detaches itself, and attach then removes the image.
    if (runShell("/usr/bin/partx -a /dev/" + disk->name_ + " 2>&1", &partxSaid) != 0) {
        *whyNot = "partx could not add the partitions: " + partxSaid;
        return nullptr;
    }
    // The kernel makes the partition's node a moment later, on a thread of its own.
    for (int tries = 0; ::access(disk->partitionDevice(1).c_str(), F_OK) != 0; ++tries) {
        if (tries == 200) {
            *whyNot = "no node " + disk->partitionDevice(1) + " appeared";
            return nullptr;
        }
        ::usleep(10'000);
    }
    return disk;
}

void LoopDisk::dropPartitions() {
    // The kernel keeps the partitions partx added after their loop device has gone; a FUSE
    // driver lets go of its partition a moment after its volume is unmounted.
    std::error_code error;
    // The partition numbers come from the partition file in each entry under /sys/block/<name>.
    // When that directory is missing, error is set and the loop runs zero times.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block/" + name_, error)) {
        std::ifstream file(entry.path() / "partition");
        unsigned number = 0;
        // rfind starting at position 0 is a prefix test: only entries named like loop3p1 count,
        // and one whose partition file does not hold a number is skipped.
        if (entry.path().filename().string().rfind(name_ + "p", 0) != 0 || !(file >> number)) {
            continue;
        }
        // delpart is tried every 50 ms, up to 100 times (about five seconds), while the partition
        // is still in use. If it never succeeds, the partition stays and the next partition is
        // tried.
        for (int tries = 0; tries < 100; ++tries) {
            if (runShell("/usr/bin/delpart /dev/" + name_ + " " + std::to_string(number) +
                         " 2>/dev/null") == 0) {
                break;
            }
            ::usleep(50'000);
        }
    }
}

void LoopDisk::detach() {
    // attached_ is cleared first, so after an explicit detach the destructor's own call does
    // nothing.
    if (!attached_) {
        return;
    }
    attached_ = false;
    dropPartitions();
    runShell("/usr/sbin/losetup -d /dev/" + name_);
}

LoopDisk::~LoopDisk() {
    detach();
    if (ownsImage_) {
        std::error_code ignored;
        std::filesystem::remove(image_, ignored);
    }
}

std::string enterPrivateMountNamespace() {
    // The static's initializer runs the lambda once per process, so unshare and the remount happen
    // only on the first call. Every later call returns the same text, a stored failure included.
    static std::string result = [] {
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("cannot make a private mount namespace: ") + std::strerror(errno);
        }
        // Making / and everything below it private, recursively through MS_REC, keeps mounts made
        // from now on from propagating out of this namespace.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        }
        return std::string();
    }();
    return result;
}

std::string fuseExfatSkipReason() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        return "no usable /dev/fuse on this machine";
    }
    if (::access("/usr/sbin/mount.exfat-fuse", X_OK) != 0) {
        return "the exfat-fuse package is not installed";
    }
    if (::access("/usr/sbin/mkfs.exfat", X_OK) != 0) {
        return "the exfatprogs package is not installed";
    }
    return std::string();
}

bool isMountedAt(const std::string& mountPoint) {
    for (const MountInfoEntry& entry : readMountInfo()) {
        if (entry.mountPoint == mountPoint) {
            return true;
        }
    }
    return false;
}

std::string openFuseToEveryone(const std::string& scratchFolder) {
    const std::string node = scratchFolder + "/fuse";
    // The node is made in the scratch folder with mode 0666. chmod sets the mode again because
    // mknod's mode is reduced by the umask.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(10, 229)) != 0 ||
        ::chmod(node.c_str(), 0666) != 0) {
        return std::string("cannot make a FUSE device node: ") + std::strerror(errno);
    }
    // The bind mount over /dev/fuse exists only in this process's mount namespace, which is why
    // the private namespace has to be entered first.
    if (::mount(node.c_str(), "/dev/fuse", nullptr, MS_BIND, nullptr) != 0) {
        return std::string("cannot bind a FUSE device node: ") + std::strerror(errno);
    }
    return std::string();
}

std::vector<pid_t> processesWithArgument(const std::string& text) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only directories under /proc whose names are all digits are processes; the rest are
        // skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        FILE* file = std::fopen((entry.path() / "cmdline").c_str(), "r");
        if (file == nullptr) {
            continue;
        }
        std::string commandLine;
        char buffer[4096];
        for (size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            commandLine.append(buffer, got);
        }
        std::fclose(file);
        size_t start = 0;
        // cmdline holds the arguments separated by NUL bytes, and each argument is compared whole
        // with text, so a part of an argument does not match. For the last argument end can be
        // npos; compare then takes the rest of the string, and start jumps to the end.
        while (start < commandLine.size()) {
            const size_t end = commandLine.find('\0', start);
            if (commandLine.compare(start, end - start, text) == 0) {
                // The break lists a process once, however many of its arguments match.
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
            start = end == std::string::npos ? commandLine.size() : end + 1;
        }
    }
    return found;
}
