#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "privileged/SafePath.h"

namespace {

TEST(SafePath, PathComponents) {
    using Components = std::vector<std::string>;
    EXPECT_EQ(pathComponents("/"), Components{});
    EXPECT_EQ(pathComponents("/home/me/exfat-volumes/sdb1"),
              (Components{"home", "me", "exfat-volumes", "sdb1"}));
    EXPECT_EQ(pathComponents("/home/me/"), (Components{"home", "me"}));
    for (const char* refused :
         {"", "home/me", "/home//me", "/home/./me", "/home/../etc", "/a/.."}) {
        EXPECT_FALSE(pathComponents(refused).has_value()) << refused;
    }
}

}  // namespace
