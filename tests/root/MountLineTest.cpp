#include <gtest/gtest.h>

#include <string>

#include "tests/root/RealMounts.h"

namespace {

TEST_F(RealMounts, MountStandInPrintsPathsExactlyOrEscaped) {
    mountTmpfs(home.filePath("a b it's \u5199"));
    mountTmpfs(home.filePath("a b (c) on d"));
    std::string output;
    ASSERT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/mount", &output), 0);
    const std::string plain =
        "tmpfs on " + home.filePath("a b it's \u5199").toStdString() + " (tmpfs, rw, relatime)\n";
    EXPECT_NE(output.find(plain), std::string::npos) << output;
    // Only the space before "(" is written as \040; the other spaces, " on " and the parentheses
    // stay literal.
    const std::string awkward =
        "tmpfs on " + home.filePath("a b\\040(c) on d").toStdString() + " (tmpfs, rw, relatime)\n";
    EXPECT_NE(output.find(awkward), std::string::npos) << output;
}

}  // namespace
