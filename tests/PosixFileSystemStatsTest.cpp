/*
 * Checks that PosixFileSystemStats gives no figures for a missing or empty path, and plausible
 * ones for a temporary folder: a positive block size and block count, with available blocks never
 * above total.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

#include "platform/posix/PosixFileSystemStats.h"

namespace {

TEST(PosixFileSystemStats, FiguresOfTheHoldingFileSystem) {
    PosixFileSystemStats stats;
    EXPECT_FALSE(stats.statisticsAtPath("/nonexistent/path").has_value());
    EXPECT_FALSE(stats.statisticsAtPath("").has_value());
    QTemporaryDir scratch;
    const std::optional<FileSystemStatistics> figures = stats.statisticsAtPath(scratch.path());
    ASSERT_TRUE(figures.has_value()) << "a path that is not a mount point still has figures";
    EXPECT_GT(figures->blockSize, 0u);
    EXPECT_GT(figures->totalBlocks, 0u);
    EXPECT_LE(figures->availableBlocks, figures->totalBlocks);
}

}  // namespace
