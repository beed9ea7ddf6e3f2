/*
 * Checks pathComponents, which turns an absolute path into its list of names. Repeated slashes,
 * trailing slashes and "." parts drop out, and the root gives an empty list. An empty path, a
 * relative path or any ".." part gives no list at all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "privileged/SafePath.h"

namespace {

TEST(SafePath, PathComponents) {
    using Components = std::vector<std::string>;
    EXPECT_EQ(pathComponents("/"), Components{});
    EXPECT_EQ(pathComponents("/home/me/exfat-volumes/sdb1"),
              (Components{"home", "me", "exfat-volumes", "sdb1"}));
    struct Case {
        const char* path;
        std::optional<Components> components;
    };
    // Three dots is an ordinary name. Only an exact ".." rejects the path, even where it would
    // lead back to the root, as in "/a/..".
    const Case cases[] = {
        {"/home/me/", Components{"home", "me"}},
        {"/home//me", Components{"home", "me"}},
        {"//home/./me/.", Components{"home", "me"}},
        {"/./", Components{}},
        {"", std::nullopt},
        {"home/me", std::nullopt},
        {"./home", std::nullopt},
        {"/home/../etc", std::nullopt},
        {"/a/..", std::nullopt},
        {"/a/.../b", Components{"a", "...", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathComponents(c.path), c.components) << c.path;
    }
}

}  // namespace
