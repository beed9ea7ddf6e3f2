#pragma once

#include <string>

#include "privileged/RunFolder.h"

// The folder where the driver mounts a volume before it is moved onto the caller's folder: in
// the run folder, root's alone, on a private mount of its own (the kernel moves a mount only from
// under a mount that shares nothing), and named after the helper that made it and when that
// helper started ("mount-PID-START"), so that another helper can tell when its maker is gone.
// Whatever stands on it is unmounted, and the folder removed, when the object goes: on every way
// out of a mount but the volume's move. A helper killed outright leaves it behind, with the volume
// mounted there where no verb could reach it; the next helper removes it (removeAbandoned).
class StagingFolder {
  public:
    explicit StagingFolder(RunFolder folder = RunFolder()) : folder_(std::move(folder)) {}
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder();

    // Makes this helper's folder; false, with `why` filled, when it cannot be made.
    bool make(std::string* why);
    const std::string& path() const { return path_; }

    // Unmounts what stands on the staging folders whose helper is no longer alive, and removes
    // them. Nothing is asked of the volumes' drivers (the unmounts are lazy).
    static void removeAbandoned(const RunFolder& folder = RunFolder());

  private:
    RunFolder folder_;
    std::string path_;
    bool bound_ = false;
};
