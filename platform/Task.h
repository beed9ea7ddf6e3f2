#pragma once

#include <QByteArray>

#include <chrono>
#include <stdexcept>

// Raised by the platform when a child process cannot be started, read or waited for.
class PlatformError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised by a task cut off at its time limit: how long it had.
class TaskTimedOut : public PlatformError {
  public:
    explicit TaskTimedOut(std::chrono::milliseconds limit)
        : PlatformError("the command ran past its time limit"), limit_(limit) {}
    std::chrono::milliseconds limit() const { return limit_; }

  private:
    std::chrono::milliseconds limit_;
};

// One started child process whose standard output and standard error are the write end of one
// pipe; this object holds the read end.
class Task {
  public:
    virtual ~Task() = default;
    // Every byte written into the pipe until no process holds its write end open; throws
    // PlatformError when reading fails, TaskTimedOut when the command has run past its time
    // limit.
    virtual QByteArray readDataToEndOfFile() = 0;
    // Returns once the child has exited; throws PlatformError when waiting fails, TaskTimedOut
    // when the command has run past its time limit.
    virtual void waitUntilExit() = 0;
    // The child's exit status once waitUntilExit has returned; -1 when it was ended by a signal
    // or has not been waited for. (The command runner never reads it.)
    virtual int terminationStatus() = 0;
};
