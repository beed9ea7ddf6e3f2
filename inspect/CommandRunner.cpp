#include "app/AppDelegate.h"
#include "inspect/Utf8.h"
#include "platform/TaskLauncher.h"

QString AppDelegate::runTaskAtPath(const QString& launchPath, const QStringList& arguments,
                                   TimeLimit limit) {
    return runTaskAtPath(launchPath, arguments, limit, nullptr);
}

QString AppDelegate::runTaskAtPath(const QString& launchPath, const QStringList& arguments,
                                   TimeLimit limit,
                                   std::optional<std::chrono::milliseconds>* cutOff) {
    QByteArray output;
    try {
        std::unique_ptr<Task> task = platform_.tasks.launch(launchPath, arguments, limit);
        // Draining comes before waiting: a child whose output fills the pipe would otherwise
        // never exit.
        output = task->readDataToEndOfFile();
        task->waitUntilExit();
    } catch (const TaskTimedOut& timedOut) {
        output.clear();
        if (cutOff != nullptr) {
            *cutOff = timedOut.limit();
        }
    } catch (const std::exception&) {
        // Whatever went wrong (including the time limit of the launcher), the caller gets the
        // empty text and judges the command by looking at the system afterwards.
        output.clear();
    }
    return decodeWellFormedUtf8(output);
}
