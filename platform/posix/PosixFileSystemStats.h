#pragma once

#include <chrono>

#include "platform/FileSystemStats.h"

// File-system statistics from statvfs, whose fragment size is the unit of its block counts. A
// volume whose driver does not answer within `limit` counts as unreadable.
class PosixFileSystemStats : public FileSystemStats {
  public:
    explicit PosixFileSystemStats(std::chrono::milliseconds limit = std::chrono::seconds(2))
        : limit_(limit) {}

    std::optional<FileSystemStatistics> statisticsAtPath(const QString& path) override;

  private:
    std::chrono::milliseconds limit_;
};
