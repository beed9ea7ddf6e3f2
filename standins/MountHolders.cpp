#include "standins/MountHolders.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "privileged/SafePath.h"

namespace {

// The whole of a small file, or the empty text.
std::string readSmallFile(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string text;
    if (!file.valid()) {
        return text;
    }
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(file.get(), buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

// The "mnt_id:" field of an fdinfo text, or the empty text.
std::string mountIdOf(std::string_view fdinfo) {
    constexpr std::string_view kField = "mnt_id:";
    size_t at = 0;
    while (at < fdinfo.size()) {
        const size_t end = std::min(fdinfo.find('\n', at), fdinfo.size());
        std::string_view line = fdinfo.substr(at, end - at);
        if (line.substr(0, kField.size()) == kField) {
            line.remove_prefix(kField.size());
            const size_t first = line.find_first_not_of(" \t");
            return first == std::string_view::npos ? std::string()
                                                   : std::string(line.substr(first));
        }
        at = end + 1;
    }
    return std::string();
}

// The mount that the folder a link of /proc/PID (cwd, root) leads to is on. The link is taken as
// the kernel keeps it, without a lookup that would reach the volume's driver.
std::string mountIdOfLink(const std::string& link) {
    FileDescriptor place(::open(link.c_str(), O_PATH | O_CLOEXEC));
    if (!place.valid()) {
        return std::string();
    }
    return mountIdOf(readSmallFile("/proc/self/fdinfo/" + std::to_string(place.get())));
}

// A "MAJOR:MINOR" text in hexadecimal (as /proc/PID/maps writes it) in decimal (as mountinfo
// does), or the empty text.
std::string decimalDevice(std::string_view hex) {
    const auto number = [](std::string_view digits, unsigned long* value) {
        const char* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, *value, 16);
        return !digits.empty() && error == std::errc() && stop == end;
    };
    const size_t colon = hex.find(':');
    unsigned long major = 0;
    unsigned long minor = 0;
    if (colon == std::string_view::npos || !number(hex.substr(0, colon), &major) ||
        !number(hex.substr(colon + 1), &minor)) {
        return std::string();
    }
    return std::to_string(major) + ":" + std::to_string(minor);
}

// Whether a maps text maps a file (a non-zero inode) of the device `majorMinor`.
bool mapsDevice(std::string_view maps, const std::string& majorMinor) {
    size_t at = 0;
    while (at < maps.size()) {
        const size_t end = std::min(maps.find('\n', at), maps.size());
        const std::string_view line = maps.substr(at, end - at);
        at = end + 1;
        // address perms offset dev inode [path]
        std::string_view fields[5];
        size_t position = 0;
        bool complete = true;
        for (std::string_view& field : fields) {
            const size_t start = line.find_first_not_of(' ', position);
            if (start == std::string_view::npos) {
                complete = false;
                break;
            }
            const size_t stop = std::min(line.find(' ', start), line.size());
            field = line.substr(start, stop - start);
            position = stop;
        }
        if (complete && fields[4] != "0" && decimalDevice(fields[3]) == majorMinor) {
            return true;
        }
    }
    return false;
}

bool holds(const std::string& process, const MountInfoEntry& mount) {
    for (const char* link : {"/cwd", "/root"}) {
        if (mountIdOfLink(process + link) == mount.mountId) {
            return true;
        }
    }
    const std::string fdinfo = process + "/fdinfo";
    if (DIR* descriptors = ::opendir(fdinfo.c_str())) {
        bool found = false;
        while (const dirent* entry = ::readdir(descriptors)) {
            if (entry->d_name[0] != '.' &&
                mountIdOf(readSmallFile(fdinfo + "/" + entry->d_name)) == mount.mountId) {
                found = true;
                break;
            }
        }
        ::closedir(descriptors);
        if (found) {
            return true;
        }
    }
    return !mount.majorMinor.empty() &&
           mapsDevice(readSmallFile(process + "/maps"), mount.majorMinor);
}

}  // namespace

std::vector<MountHolder> findMountHolders(const MountInfoEntry& mount, const std::string& proc) {
    std::vector<MountHolder> holders;
    if (mount.mountId.empty()) {
        return holders;
    }
    DIR* processes = ::opendir(proc.c_str());
    if (processes == nullptr) {
        return holders;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(processes)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.size() > 10 ||
            name.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(name)));
        const std::string process = proc + "/" + std::string(name);
        if (pid == self || !holds(process, mount)) {
            continue;
        }
        std::string command = readSmallFile(process + "/comm");
        if (!command.empty() && command.back() == '\n') {
            command.pop_back();
        }
        // A command name is whatever its process chose: it is printed so that it cannot pass for
        // another holder or break the line.
        holders.push_back(
            {pid, escapeMountText(command.empty() ? "?" : command, MountTextPart::MountPoint)});
    }
    ::closedir(processes);
    std::sort(holders.begin(), holders.end(),
              [](const MountHolder& a, const MountHolder& b) { return a.pid < b.pid; });
    return holders;
}

std::string describeHolders(const std::vector<MountHolder>& holders, size_t shown) {
    if (holders.empty()) {
        return std::string();
    }
    std::string text = "held by: ";
    for (size_t i = 0; i < holders.size() && i < shown; ++i) {
        text += (i == 0 ? "" : ", ") + holders[i].name + " (pid " + std::to_string(holders[i].pid) +
                ")";
    }
    if (holders.size() > shown) {
        text += " and " + std::to_string(holders.size() - shown) + " more";
    }
    return text;
}
