#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "platform/Task.h"

// How long a command may run before it is cut off. An inspection of the system (the listing, the
// mount list, the clean-up of a click) must answer while the menu, and maybe a tray host, waits;
// an action (mounting, unmounting, installing) may wait for a disk or a credentials dialog.
enum class TimeLimit { Inspection, Action };

// Starts child processes.
class TaskLauncher {
  public:
    virtual ~TaskLauncher() = default;
    // Starts the executable at exactly `launchPath` (no search) with `arguments` after its program
    // name, inheriting standard input, environment and working directory, to be cut off after
    // the time `limit` stands for; throws PlatformError when the child cannot be started.
    virtual std::unique_ptr<Task> launch(const QString& launchPath, const QStringList& arguments,
                                         TimeLimit limit) = 0;
};
