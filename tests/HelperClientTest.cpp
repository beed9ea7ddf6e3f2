#include <gtest/gtest.h>

#include "standins/HelperClient.h"

namespace {

TEST(HelperClient, PkexecsRefusalsBecomeOneClearLine) {
    struct Case {
        const char* line;
        const char* verb;
        const char* shown;
    };
    const Case cases[] = {
        {"Error executing command as another user: Not authorized", "mount",
         "not authorized: polkit does not let you mount this partition"},
        {"Error executing command as another user: Not authorized", "force-unmount",
         "not authorized: polkit does not let you eject this volume"},
        {"Error executing command as another user: Not authorized", "detach-system",
         "not authorized: polkit does not let you unmount this partition"},
        {"This incident has been reported.", "mount", ""},
        {"", "mount", ""},
        {"Error executing command as another user: Request dismissed", "mount",
         "the request for a password was dismissed"},
        {"Error executing command as another user: No authentication agent found.", "unmount",
         "no polkit authentication agent is running to ask for a password"},
        {"Error executing command as another user: Something new", "mount",
         "pkexec: Something new"},
        // The helper's own lines pass as they are.
        {"/dev/sdb1 holds no exFAT file system", "mount", "/dev/sdb1 holds no exFAT file system"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(explainPkexecLine(c.line, c.verb), c.shown) << c.line;
    }
}

}  // namespace
