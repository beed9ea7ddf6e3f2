/*
 * Tests how AppDelegate reads the mount table and formats free space, all through a FakePlatform
 * whose task runs, files and file system figures are scripted and whose log records each call it
 * receives. parseMountList is checked alone as a pure function of the mount text and a base
 * folder. currentMountsUnderBase is checked end to end: the log shows every device key tested
 * before any clean-up, and only the driver's own vanished volumes unmounted.
 * freeSpaceStringForMountPoint is checked under a German default locale, which the test sets back
 * to C when it ends.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "app/AppDelegate.h"
#include "tests/FakePlatform.h"

namespace {

// Each case parses one mount list against the same base; the expected maps show the key as the
// device text with its leading "/dev/" or directories dropped ("/dev/disk2s1" gives "disk2s1") and
// an unslashed device such as "tmpfs" kept whole.
TEST(MountList, GrammarAndPrefix) {
    // The base is matched as a plain, case-sensitive text prefix, so
    // "/Users/me/exfat-volumes-old/x" is kept while "/Users/me/exFAT-volumes/x" is not.
    const QString base = "/Users/me/exfat-volumes";
    struct Case {
        const char* name;
        QString mountList;
        MountMap expected;
    };
    // Worked example: in "a on b on /Users/me/exfat-volumes/x (local)" the device ends at the
    // first " on ", leaving the mount point "b on /Users/…", which does not start with the base,
    // so nothing is kept; "My (Stick) (local)" is cut at its first " (" and gives ".../My".
    const Case cases[] = {
        {"empty list", "", {}},
        {"outside the base",
         "/dev/disk0s2 on / (hfs, local, journaled)\ndevfs on /dev (devfs, local)",
         {}},
        {"under the base",
         "/dev/disk2s1 on /Users/me/exfat-volumes/disk2s1 (local, nodev, nosuid)\n",
         {{"disk2s1", "/Users/me/exfat-volumes/disk2s1"}}},
        {"the base itself",
         "/dev/disk2s1 on /Users/me/exfat-volumes (local)",
         {{"disk2s1", "/Users/me/exfat-volumes"}}},
        {"a sibling continuing the base's name",
         "/dev/disk3s1 on /Users/me/exfat-volumes-old/x (local)",
         {{"disk3s1", "/Users/me/exfat-volumes-old/x"}}},
        {"other letter case", "/dev/disk3s1 on /Users/me/exFAT-volumes/x (local)", {}},
        {"no \" on \"", "mount: something went wrong", {}},
        {"no \" (\" after \" on \"", "/dev/disk4s1 on /Users/me/exfat-volumes/disk4s1", {}},
        {"\" (\" only before \" on \"", "/dev/a (x) on /Users/me/exfat-volumes/disk4s1", {}},
        {"device ends at the first \" on \"", "a on b on /Users/me/exfat-volumes/x (local)", {}},
        {"mount point cut at its own \" (\"",
         "/dev/disk2s1 on /Users/me/exfat-volumes/My (Stick) (local)",
         {{"disk2s1", "/Users/me/exfat-volumes/My"}}},
        {"later line wins",
         "/dev/disk2s1 on /Users/me/exfat-volumes/one (local)\n"
         "/dev/disk2s1 on /Users/me/exfat-volumes/two (local)",
         {{"disk2s1", "/Users/me/exfat-volumes/two"}}},
        {"two keys, one value",
         "/dev/disk2s1 on /Users/me/exfat-volumes/x (local)\n"
         "/dev/disk3s1 on /Users/me/exfat-volumes/x (local)",
         {{"disk2s1", "/Users/me/exfat-volumes/x"}, {"disk3s1", "/Users/me/exfat-volumes/x"}}},
        {"device text without \"/\" is its own key",
         "tmpfs on /Users/me/exfat-volumes/t (tmpfs)",
         {{"tmpfs", "/Users/me/exfat-volumes/t"}}},
        {"mount point kept as printed",
         "/dev/disk2s1 on /Users/me/exfat-volumes//x/ (local)",
         {{"disk2s1", "/Users/me/exfat-volumes//x/"}}},
        {"carriage returns stay in the mount point",
         "/dev/disk2s1 on /Users/me/exfat-volumes/x\r (local)\r\n",
         {{"disk2s1", "/Users/me/exfat-volumes/x\r"}}},
        {"non-ASCII names",
         U(u"/dev/sdb1 on /Users/me/exfat-volumes/\u5199\u771f (fuseblk)"),
         {{"sdb1", U(u"/Users/me/exfat-volumes/\u5199\u771f")}}},
    };
    // EXPECT rather than ASSERT, so every case runs, and the case name tags any failure.
    for (const Case& c : cases) {
        EXPECT_EQ(AppDelegate::parseMountList(c.mountList, base), c.expected) << c.name;
    }
}

// SetUp joins the fixture's log to the fakes, so each fake call adds a line such as "run
// /sbin/mount"; tests clear the log after building the controller so only the method under test
// shows.
class MountTableTest : public ::testing::Test {
  protected:
    void SetUp() override { fakes.shareLog(log); }

    // Scripts what running /sbin/mount with no arguments prints.
    void mountList(const QByteArray& text) { fakes.tasks.respond("/sbin/mount", {}, text); }

    FakePlatform fakes;
    QStringList log;
};

// With no mount text scripted, there is no key, so nothing is tested or cleaned up after the
// single mount run.
TEST_F(MountTableTest, EmptyMountListRunsNothingElse) {
    AppDelegate controller(fakes.platform);
    log.clear();
    EXPECT_TRUE(controller.currentMountsUnderBase().isEmpty());
    EXPECT_EQ(log, QStringList{"run /sbin/mount"});
}

// disk2s1's device node exists and it stays; disk3s1 and disk4s1 have no node and are cleaned up;
// disk9s1 lies outside the base and is never tested.
TEST_F(MountTableTest, MountsWhoseDeviceHasGoneAreCleanedUpOneAfterTheOther) {
    mountList(
        "/dev/disk2s1 on /Users/u/exfat-volumes/disk2s1 (osxfuse, local)\n"
        "/dev/disk3s1 on /Users/u/exfat-volumes/disk3s1 (osxfuse, local)\n"
        "/dev/disk4s1 on /Users/u/exfat-volumes/disk4s1 (osxfuse)\n"
        "/dev/disk9s1 on /Volumes/elsewhere (osxfuse)\n");
    fakes.files.addFile("/dev/disk2s1");
    fakes.files.addDirectory("/Users/u/exfat-volumes/disk3s1");
    // Only disk3s1 gets a desktop link, so only its clean-up goes on from "exists" to "isLink" and
    // "remove"; disk4s1 stops at "exists".
    fakes.files.addLink("/Users/u/Desktop/exFAT (disk3s1)", "/Users/u/exfat-volumes/disk3s1");
    // Built before the log is cleared, so whatever the constructor itself calls is not compared.
    AppDelegate controller(fakes.platform);
    log.clear();

    const MountMap expected = {{"disk2s1", "/Users/u/exfat-volumes/disk2s1"}};
    EXPECT_EQ(controller.currentMountsUnderBase(), expected);
    const QStringList expectedLog = {
        "run /sbin/mount",
        // Every key is tested before the first clean-up.
        "mayExist /dev/disk2s1",
        "mayExist /dev/disk3s1",
        "mayExist /dev/disk4s1",
        // Then each stale mount gets all of its steps before the next one's first.
        "exists /Users/u/Desktop/exFAT (disk3s1)",
        "isLink /Users/u/Desktop/exFAT (disk3s1)",
        "remove /Users/u/Desktop/exFAT (disk3s1)",
        "run /sbin/umount /Users/u/exfat-volumes/disk3s1",
        "run /sbin/umount -f /Users/u/exfat-volumes/disk3s1",
        "exists /Users/u/Desktop/exFAT (disk4s1)",
        "run /sbin/umount /Users/u/exfat-volumes/disk4s1",
        "run /sbin/umount -f /Users/u/exfat-volumes/disk4s1",
    };
    EXPECT_EQ(log, expectedLog);
}

// Under the base or beside it, and none of their device nodes exists: only a volume of the exFAT
// driver's, mounted from "/dev/KEY" exactly at the base's KEY, as every volume of ours is, is
// cleaned up. Everything else is the user's own and stays, in the map and mounted.
TEST_F(MountTableTest, OnlyOurOwnVanishedVolumesAreCleanedUp) {
    // Each case is a single mount line whose device node does not exist, so only the rule about
    // whose volume it is decides.
    struct Case {
        const char* name;
        QByteArray line;
        bool cleanedUp;
    };
    const Case cases[] = {
        {"ours", "/dev/disk2s1 on /Users/u/exfat-volumes/disk2s1 (osxfuse, local)", true},
        {"a tmpfs", "tmpfs on /Users/u/exfat-volumes-scratch (tmpfs)", false},
        {"an automount", "map auto_home on /Users/u/exfat-volumes/x (autofs)", false},
        {"a FUSE file system of the user's", "bindfs on /Users/u/exfat-volumes/y (fuse.bindfs)",
         false},
        {"one that names itself /dev/KEY, in the base",
         "/dev/disk5s1 on /Users/u/exfat-volumes/disk5s1 (fuse.sshfs, nodev)", false},
        {"one that names itself /dev/KEY, beside the base",
         "/dev/disk5s1 on /Users/u/exfat-volumes-x (osxfuse)", false},
        {"the driver's, deeper in the base",
         "/dev/disk6s1 on /Users/u/exfat-volumes/sub/disk6s1 (osxfuse)", false},
        {"the driver's, at another key's folder",
         "/dev/disk3s1 on /Users/u/exfat-volumes/by-other-key (osxfuse)", false},
        {"mounted through a label",
         "/dev/disk/by-label/STICK on /Users/u/exfat-volumes/STICK "
         "(osxfuse)",
         false},
        {"a device text that only ends in the key",
         "/dev/disk9s9/../disk3s1 on /Users/u/exfat-volumes/disk3s1 (osxfuse)", false},
    };
    // Each case scripts a new mount list and builds a new controller; the fakes' files stay empty,
    // so no device node is ever found.
    for (const Case& c : cases) {
        mountList(c.line);
        AppDelegate controller(fakes.platform);
        log.clear();
        const MountMap mounts = controller.currentMountsUnderBase();
        EXPECT_EQ(mounts.isEmpty(), c.cleanedUp) << c.name;
        // A clean-up shows as exactly two umount runs, the plain one and the forced one, as in the
        // test above.
        EXPECT_EQ(log.filter("/sbin/umount").size(), c.cleanedUp ? 2 : 0) << c.name;
    }
}

// A device test left unanswered keeps the mount: nothing runs after "mayExist", not even the
// desktop link check.
TEST_F(MountTableTest, ADeviceNodeWhoseTestDoesNotAnswerCountsAsThere) {
    mountList("/dev/disk2s1 on /Users/u/exfat-volumes/disk2s1 (osxfuse, local)\n");
    fakes.files.unanswered.insert("/dev/disk2s1");
    fakes.files.addLink("/Users/u/Desktop/exFAT (disk2s1)", "/Users/u/exfat-volumes/disk2s1");
    AppDelegate controller(fakes.platform);
    log.clear();
    const MountMap expected = {{"disk2s1", "/Users/u/exfat-volumes/disk2s1"}};
    EXPECT_EQ(controller.currentMountsUnderBase(), expected);
    EXPECT_EQ(log, QStringList({"run /sbin/mount", "mayExist /dev/disk2s1"}));
}

// The text is available then total space, in units of 2^30 bytes with one decimal.
TEST(FreeSpace, FiguresInBinaryGigabytes) {
    struct Case {
        const char* name;
        std::optional<FileSystemStatistics> figures;
        std::optional<QString> expected;
    };
    // Worked example: 4096-byte blocks, 3·2^20 total and 2^19 available give 12·2^30 and 2·2^30
    // bytes, hence "2.0/12.0"; 2^12-byte blocks of 2^51 and 2^50 give 2^33 and 2^32 units, so
    // large counts must not overflow.
    const Case cases[] = {
        {"small counts", FileSystemStatistics{1u << 12, 3u << 20, 1u << 19}, "2.0/12.0 GB free"},
        {"byte counts beyond 32 bits", FileSystemStatistics{1u << 15, 1'000'000, 250'000},
         "7.6/30.5 GB free"},
        {"empty file system", FileSystemStatistics{4096, 0, 0}, "0.0/0.0 GB free"},
        // Exact ties go to the even digit, as "%.1f" rounds them.
        {"1.25 GiB", FileSystemStatistics{1u << 20, 1280, 1280}, "1.2/1.2 GB free"},
        {"2.75 GiB", FileSystemStatistics{1u << 20, 2816, 2816}, "2.8/2.8 GB free"},
        {"3.25 GiB free of 1.25 GiB blocks", FileSystemStatistics{1u << 18, 13312, 5120},
         "1.2/3.2 GB free"},
        {"eight exabytes", FileSystemStatistics{1u << 12, 1ull << 51, 1ull << 50},
         "4294967296.0/8589934592.0 GB free"},
        {"statistics unreadable", std::nullopt, std::nullopt},
    };
    // The user's locale must not turn the full stop into a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A fresh FakePlatform per case; the unreadable case sets no figures for the path and expects
    // nullopt, not a text.
    for (const Case& c : cases) {
        FakePlatform fakes;
        if (c.figures) {
            fakes.stats.figures["/Users/u/exfat-volumes/disk2s1"] = *c.figures;
        }
        AppDelegate controller(fakes.platform);
        EXPECT_EQ(controller.freeSpaceStringForMountPoint("/Users/u/exfat-volumes/disk2s1"),
                  c.expected)
            << c.name;
    }
    // Sets the default back to C so tests run after this one format with a full stop.
    QLocale::setDefault(QLocale::c());
}

}  // namespace
