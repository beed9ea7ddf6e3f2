#pragma once

#include <QString>

// The right to be the one exfatbar of a mount base directory. Two programs mounting into one
// folder would each see the other's mounts appear and vanish: a mount the other made would show
// as this one's failure. The lock is flock(2) on the directory itself, so it needs no file of its
// own and goes when the process ends, however it ends; children never inherit it.
class InstanceLock {
  public:
    enum class Outcome {
        Acquired,
        // Another process holds it: that one is running for this directory.
        HeldByAnother,
        // The directory cannot be opened or locked: there is nothing to share, nothing is held.
        Unavailable,
    };

    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Takes the lock of `directory` for as long as this object lives.
    Outcome acquire(const QString& directory);

  private:
    int fd_ = -1;
};
