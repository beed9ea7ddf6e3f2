#pragma once

// Plain C++ (no Qt), shared by the helper and the stand-ins that read sysfs.

#include <fstream>
#include <string>

// The first line of the file at `path` (a sysfs attribute, say), without its line end; empty when
// the file cannot be read.
inline std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}
