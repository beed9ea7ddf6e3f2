/*
 * Checks, as root on a scratch tree, how resolveRootControlledPath and walkToDirectory treat
 * symbolic links and owners. SetUp builds folders owned by root and by uid 65534, and three links:
 * root's and the user's to var/home, and root's to /etc. The tests expect root's link to be
 * followed and the user's refused. They also expect walks to stop at wrong owners, at links, at
 * files and at parents that others may write to, unless those parents are sticky.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "privileged/SafePath.h"

namespace {

// The walks as root would make them, on a tree of root's and of an ordinary user's.
class SafePathWalks : public ::testing::Test {
  protected:
    // The ordinary user's uid; the expected refusal texts quote it as 65534.
    static constexpr uid_t kUser = 65534;

    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "telling owners apart needs root";
        }
        ASSERT_TRUE(scratch.isValid());
        // 0755 lets every user enter the scratch root but only root write to it.
        ASSERT_EQ(::chmod(path("").c_str(), 0755), 0);
        ASSERT_TRUE(QDir(scratch.path()).mkpath("home/user/exfat-volumes/sdb1"));
        ASSERT_TRUE(QDir(scratch.path()).mkpath("var/home/moved"));
        for (const char* users : {"home/user", "home/user/exfat-volumes",
                                  "home/user/exfat-volumes/sdb1", "var/home/moved"}) {
            ASSERT_EQ(::chown(path(users).c_str(), kUser, kUser), 0) << users;
        }
        // A link of root's in a folder of root's (as /home -> /var/home), and one of the user's.
        ASSERT_EQ(::symlink(path("var/home").c_str(), path("rootlink").c_str()), 0);
        ASSERT_EQ(::symlink(path("var/home").c_str(), path("home/user/userlink").c_str()), 0);
        // lchown, not chown, so the link itself belongs to the user rather than var/home.
        ASSERT_EQ(::lchown(path("home/user/userlink").c_str(), kUser, kUser), 0);
        // A link of root's to /etc that ends a path, for the case where the last step is a link.
        ASSERT_EQ(::symlink("/etc", path("home/linked").c_str()), 0);
    }
    std::string path(const std::string& name) const {
        return scratch.path().toStdString() + (name.empty() ? "" : "/" + name);
    }

    QTemporaryDir scratch;
};

TEST_F(SafePathWalks, OnlyRootsOwnLinksAreFollowed) {
    std::string why;
    // rootlink is root's and sits in a folder of root's, so it is followed, and the result names
    // the target path.
    EXPECT_EQ(resolveRootControlledPath(path("rootlink/moved"), &why), path("var/home/moved"))
        << why;
    EXPECT_EQ(resolveRootControlledPath(path("home/user"), &why), path("home/user")) << why;
    // userlink belongs to the user, so resolving stops there and why names the link.
    EXPECT_FALSE(resolveRootControlledPath(path("home/user/userlink/moved"), &why).has_value());
    EXPECT_NE(why.find("userlink is a symbolic link: not followed"), std::string::npos) << why;
    EXPECT_FALSE(resolveRootControlledPath(path("missing/x"), &why).has_value());
}

TEST_F(SafePathWalks, WalksRefuseLinksAndStrangeOwners) {
    struct Case {
        const char* name;
        std::string path;
        WalkRules rules;
        const char* refusal;  // nullptr: reached
    };
    // As these cases use WalkRules, the first uid is the owner every folder on the way must have,
    // and the second is the owner of the folder reached. For example, with {0, kUser}, home/user
    // is reached, but home/user/exfat-volumes is refused because its parent home/user is not
    // root's.
    const Case cases[] = {
        {"the user's home", path("home/user"), {0, kUser}, nullptr},
        {"the home owned by someone else",
         path("home/user"),
         {0, 0},
         "belongs to uid 65534, not 0"},
        {"a parent of the user's",
         path("home/user/exfat-volumes"),
         {0, kUser},
         "belongs to uid 65534, not 0"},
        {"a link on the way", path("rootlink/moved"), {0, kUser}, "rootlink is a symbolic link"},
        {"a link at the end", path("home/linked"), {0, 0}, "home/linked is a symbolic link"},
        {"a file on the way", "/etc/passwd/x", {0, 0}, "is not a folder"},
    };
    for (const Case& c : cases) {
        std::string why;
        const FileDescriptor reached = walkToDirectory(c.path, c.rules, &why);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(reached.valid()) << c.name << ": " << why;
        } else {
            EXPECT_FALSE(reached.valid()) << c.name;
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
        }
    }
    // A parent that others may change, unless sticky as /tmp is.
    ASSERT_EQ(::chmod(path("home").c_str(), 0777), 0);
    // At 0777 any user may rename or replace home/user, so the walk refuses even though every
    // owner matches.
    std::string why;
    EXPECT_FALSE(walkToDirectory(path("home/user"), {0, kUser}, &why).valid());
    EXPECT_NE(why.find("may be changed by others"), std::string::npos) << why;
    // 01777 is 0777 with the sticky bit set, and the same walk is reached again.
    ASSERT_EQ(::chmod(path("home").c_str(), 01777), 0);
    EXPECT_TRUE(walkToDirectory(path("home/user"), {0, kUser}, &why).valid()) << why;
}

}  // namespace
