#pragma once

#include <chrono>

#include "platform/TaskLauncher.h"

// Children started with posix_spawn: no shell, no search of the command path, every descriptor but
// the three standard ones closed in the child. Each child leads a process group of its own, so that
// a command that outlives its time limit (its output never ends, or it never exits) is killed
// together with whatever it started, and reading or waiting then fails instead of blocking the
// interface; a killed child that the kernel holds on to is reaped in the background.
class LinuxTaskLauncher : public TaskLauncher {
  public:
    struct TimeLimits {
        // Short enough that two inspections and the clean-up of a click fit within the 25 s a
        // tray host waits for a menu.
        std::chrono::milliseconds inspection;
        std::chrono::milliseconds action;
    };
    static constexpr TimeLimits kDefaultTimeLimits{std::chrono::seconds(5),
                                                   std::chrono::seconds(120)};

    explicit LinuxTaskLauncher(TimeLimits limits = kDefaultTimeLimits);
    // Every command with the same limit.
    explicit LinuxTaskLauncher(std::chrono::milliseconds everyCommand);

    std::unique_ptr<Task> launch(const QString& launchPath, const QStringList& arguments,
                                 TimeLimit limit) override;

  private:
    TimeLimits limits_;
};
