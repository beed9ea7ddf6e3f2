/*
 * Tests how Caller reads the PKEXEC_UID text into a user id, and how it builds a caller from that
 * id and the password database. A refused caller comes back empty, with the reason written through
 * the last argument.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "privileged/Caller.h"

namespace {

TEST(Caller, ThePkexecUserIdIsADecimalThatFits) {
    struct Case {
        const char* text;
        std::optional<uid_t> uid;
    };
    // Only plain decimal digits are accepted. There may be no sign, no space, no hex prefix, and
    // no leading zero, though "0" alone is accepted. The largest id taken is 4294967294.
    const Case cases[] = {
        {"1000", 1000u},
        {"0", 0u},
        {"4294967294", 4294967294u},
        // (uid_t)-1 is no user; past it the number would wrap round to root and on.
        {"4294967295", std::nullopt},
        {"4294967296", std::nullopt},
        {"4294967297", std::nullopt},
        {"4294968297", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {" 1000", std::nullopt},
        {"1000 ", std::nullopt},
        {"+1000", std::nullopt},
        {"01000", std::nullopt},
        {"1000x", std::nullopt},
        {"0x3e8", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Caller::parseUserId(c.text), c.uid) << "'" << c.text << "'";
    }
}

TEST(Caller, RefusedCallers) {
    struct Case {
        const char* pkexecUid;
        std::string why;
    };
    // There are two kinds of refusal: text that does not parse, and a well-formed id that has no
    // entry in the password database.
    const Case cases[] = {
        {"4294967296", "PKEXEC_UID is not a user id"},
        {"-1", "PKEXEC_UID is not a user id"},
        {"", "PKEXEC_UID is not a user id"},
        {"4294967290", "user 4294967290 is not in the password database"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(Caller::from(c.pkexecUid, "/", &why).has_value()) << c.pkexecUid;
        EXPECT_EQ(why, c.why) << c.pkexecUid;
    }
    // Root, through pkexec, is a caller like any other: the home from the password database,
    // never the session's.
    std::string why;
    // The second argument is not used for the home.
    const std::optional<Caller> root = Caller::from("0", "/tmp", &why);
    ASSERT_TRUE(root) << why;
    EXPECT_EQ(root->uid, 0u);
    EXPECT_EQ(root->name, "root");
    EXPECT_EQ(root->home, "/root");
}

}  // namespace
