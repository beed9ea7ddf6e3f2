/*
 * Runs the bundled umount program: no operand or an unknown option exits with 2, and a path that
 * is not mounted exits with 1 and prints a message starting "umount: <path>: ".
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/LoopDisk.h"

namespace {

TEST(UmountStandIn, CommandLineErrorsAndUnmountedPaths) {
    std::string output;
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/umount 2>&1", &output), 2);
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/umount -x /tmp 2>&1", &output), 2);
    output.clear();
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/umount /nonexistent/x 2>&1", &output), 1);
    EXPECT_EQ(output.rfind("umount: /nonexistent/x: ", 0), 0u) << output;
}

}  // namespace
