#pragma once

// Plain C++ (no Qt), shared by the disk scan and the root code.

#include <fstream>
#include <map>
#include <optional>
#include <string>

// The "E:KEY=VALUE" properties of udev's record of the block device `majorMinor` ("8:17") in the
// folder `data` (udev's /run/udev/data, or a fixture's): the file "b" followed by the number.
// Nothing when there is no record or it cannot be read.
inline std::optional<std::map<std::string, std::string>> readUdevRecord(
    const std::string& data, const std::string& majorMinor) {
    if (majorMinor.empty()) {
        return std::nullopt;
    }
    std::ifstream file(data + "/b" + majorMinor);
    std::map<std::string, std::string> found;
    std::string line;
    while (file && std::getline(file, line)) {
        const size_t equals = line.find('=');
        if (line.rfind("E:", 0) == 0 && equals != std::string::npos) {
            found[line.substr(2, equals - 2)] = line.substr(equals + 1);
        }
    }
    // A record that cannot be read to its end (a folder in its place, say) is none.
    if (!file.eof()) {
        return std::nullopt;
    }
    return found;
}
