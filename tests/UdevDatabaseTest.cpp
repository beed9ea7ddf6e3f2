/*
 * Checks decodeUdevEncoded: each \x followed by two hex digits becomes that byte, including an
 * escaped backslash, while a lone backslash, a cut-short escape or non-hex digits stay as written.
 */
#include <gtest/gtest.h>

#include <string>

#include "diskscan/UdevDatabase.h"

namespace {

TEST(UdevDatabase, EncodedLabelsComeBackAsTheirBytes) {
    struct Case {
        const char* encoded;
        std::string decoded;
    };
    const Case cases[] = {
        {"MY\\x20STICK", "MY STICK"},
        {"\\xe5\\x86\\x99\\xe7\\x9c\\x9f", "\xe5\x86\x99\xe7\x9c\x9f"},
        {"a\\x5cb", "a\\b"},
        {"back\\slash", "back\\slash"},
        {"cut\\x2", "cut\\x2"},
        {"not\\xzz", "not\\xzz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeUdevEncoded(c.encoded), c.decoded) << c.encoded;
    }
}

}  // namespace
