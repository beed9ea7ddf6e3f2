#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/FileDescriptor.h"
#include "privileged/SystemScope.h"

// The FUSE exFAT driver that mounts a volume: root's own program at its fixed place, opened once
// it is found so (every folder on the way root's alone), and run through that descriptor as a
// ChildProcess, outside the caller's session (SystemScope), with a deadline.
class VolumeDriver {
  public:
    static constexpr std::chrono::seconds kDeadline{30};

    // The driver at `path`, when it is root's alone and a program; nothing otherwise, with `why`
    // saying so (for a folder others may change, who and how an administrator makes it root's).
    static std::optional<VolumeDriver> open(const std::string& path, std::string* why);

    // Runs the driver to mount `device` (the partition `name`) at `folder` with `options`, and
    // waits: 0 once it has mounted. Otherwise 1, with why in `message` (empty where the driver
    // said why itself): it failed, did not finish within kDeadline, or `stopRequested` (asked as
    // it waits) said true; it is then ended, with whatever it started.
    int mount(const std::string& name, const std::string& device, const std::string& options,
              const std::string& folder, const SystemScope& scope,
              const std::function<bool()>& stopRequested, std::string* message) const;

  private:
    VolumeDriver(std::string path, FileDescriptor program)
        : path_(std::move(path)), program_(std::move(program)) {}

    std::string path_;
    FileDescriptor program_;
};
