#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/FileDescriptor.h"
#include "privileged/RunFolder.h"

// The lock every helper takes before it looks at, mounts, unmounts or detaches a block device:
// one for all the devices that read the same medium (a disk, or an image file: what
// BackingExtent names), so that two helpers never decide about the same bytes at once, and what
// one found unmounted stays so until its own mount stands. A file in the run folder, locked with
// flock while the object lives and removed by its holder, its waiters then taking the new one.
// Only the helper's own process holds it: its children get none of its descriptors, so the lock
// goes with the helper, however it ends.
class MediumLock {
  public:
    // Takes the lock of `medium`, waiting up to `patience` for another helper to let it go.
    // Nothing when another still holds it then (`why` empty, `holder` its process id or 0) or
    // when the lock cannot be made (`why` says why).
    static std::optional<MediumLock> take(const RunFolder& folder, const std::string& medium,
                                          std::chrono::milliseconds patience, pid_t* holder,
                                          std::string* why);

    MediumLock(MediumLock&& other) noexcept = default;
    MediumLock& operator=(MediumLock&&) = delete;
    ~MediumLock();

  private:
    MediumLock(const RunFolder& folder, std::string path, FileDescriptor fd)
        : folder_(folder), path_(std::move(path)), fd_(std::move(fd)) {}

    RunFolder folder_;
    std::string path_;
    FileDescriptor fd_;
};
