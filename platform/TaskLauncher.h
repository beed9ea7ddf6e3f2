#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "platform/Task.h"

// Starts child processes.
class TaskLauncher {
  public:
    virtual ~TaskLauncher() = default;
    // Starts the executable at exactly `launchPath` (no search) with `arguments` after its program
    // name, inheriting standard input, environment and working directory; throws PlatformError
    // when the child cannot be started.
    virtual std::unique_ptr<Task> launch(const QString& launchPath,
                                         const QStringList& arguments) = 0;
};
