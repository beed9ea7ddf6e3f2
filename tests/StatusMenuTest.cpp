/*
 * Drives AppDelegate through FakePlatform and checks the status menu it builds. Canned output of
 * /sbin/mount and of diskutil list decides which volumes are offered for ejecting and which
 * partitions for mounting, and describe turns each entry into one line that can be compared.
 * Further tests check the order of the commands a click runs, how a click differs from a refresh,
 * the launch of the status item, what choosing an entry does, and the making of the mount base
 * folder when the delegate is built.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/AppDelegate.h"
#include "tests/FakePlatform.h"

namespace {

// Every mount list begins with this root volume line, so the parser always meets one entry outside
// the mount base folder, and none of the layouts lists it.
const char* const kMountListHead = "/dev/disk0s2 on / (hfs, local, journaled)\n";

// One entry as one line: title, then what differs from an enabled entry without action.
QString describe(const MenuEntry& entry) {
    // A separator shows as "---" whatever else it holds, so its title never enters the comparison.
    if (entry.isSeparator) {
        return "---";
    }
    QString line = entry.title;
    if (!entry.enabled) {
        line += " | disabled";
    }
    switch (entry.action) {
        case MenuAction::Unmount:
            line += " | unmountAction";
            break;
        case MenuAction::Mount:
            line += " | mountAction";
            break;
        case MenuAction::Quit:
            line += " | quitAction";
            break;
        case MenuAction::None:
            break;
    }
    // The bracketed part is what the action works on: the mount point for an eject and the
    // partition name for a mount, as the expected lines show.
    if (entry.representedObject) {
        line += " [" + *entry.representedObject + "]";
    }
    if (!entry.keyEquivalent.isEmpty()) {
        line += " key " + entry.keyEquivalent;
    }
    return line;
}

QStringList describe(const StatusMenu& menu) {
    QStringList lines;
    for (const MenuEntry& entry : menu.entries) {
        lines.append(describe(entry));
    }
    return lines;
}

class StatusMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // disk2s1 mounted with 3.2 of 7.5 GB free.
        fakes.files.addFile("/dev/disk2s1");
        // /dev/disk5s1 exists but gets no free-space figures, which
        // MountWithoutFreeSpaceHasTheShortTitle relies on. No device file is added for disk7s1,
        // which is what makes its volume vanish in the later tests.
        fakes.files.addFile("/dev/disk5s1");
        // The figures multiply out to the comment above: 4096 × 1966080 bytes is 7.5 × 1024³, and
        // 4096 × 838861 is about 3.2 × 1024³.
        fakes.stats.figures["/Users/u/exfat-volumes/disk2s1"] = {4096, 1966080, 838861};
    }
    void mounts(const QByteArray& lines) {
        // The answer always starts with kMountListHead, so passing "" gives a list that holds the
        // root volume alone.
        fakes.tasks.respond("/sbin/mount", {}, kMountListHead + lines);
    }
    void listing(const QByteArray& lines) {
        // The listing gets the header lines that diskutil list prints, so callers pass only
        // partition rows. Passing "" leaves a header with no partitions.
        fakes.tasks.respond("/usr/sbin/diskutil", {"list"},
                            "/dev/disk2 (external, physical):\n"
                            "   #:                       TYPE NAME                    SIZE       "
                            "IDENTIFIER\n" +
                                lines);
    }

    FakePlatform fakes;
};

TEST_F(StatusMenuTest, FourLayouts) {
    const QByteArray mounted = "/dev/disk2s1 on /Users/u/exfat-volumes/disk2s1 (osxfuse, local)\n";
    const QByteArray mountedCandidate = "   1:               Windows_NTFS A  7.5 GB    disk2s1\n";
    const QByteArray freeCandidates =
        "   2:                 DOS_FAT_32 B  7.5 GB    disk3s1\n"
        "   3:       Microsoft Basic Data    1.0 TB    disk4s2\n";
    struct Case {
        const char* name;
        QByteArray mountList;
        QByteArray listing;
        QStringList entries;
    };
    // In the last case disk2s1 is both mounted and listed. It appears only under Eject, so the
    // Mount section keeps just disk3s1 and disk4s2.
    const Case cases[] = {
        {"nothing at all",
         "",
         "",
         {"No exFAT drives found | disabled", "---", "Quit | quitAction"}},
        {"mounts only: every candidate is mounted",
         mounted,
         mountedCandidate,
         {"Eject | disabled",
          "Eject: disk2s1 (3.2/7.5 GB free) | unmountAction "
          "[/Users/u/exfat-volumes/disk2s1]",
          "---", "Quit | quitAction"}},
        {"candidates only",
         "",
         freeCandidates,
         {"Mount | disabled", "Mount: disk3s1 (7.5 GB) | mountAction [disk3s1]",
          "Mount: disk4s2 (1.0 TB) | mountAction [disk4s2]", "---", "Quit | quitAction"}},
        {"both, the mounted candidate left out",
         mounted,
         mountedCandidate + freeCandidates,
         {"Eject | disabled",
          "Eject: disk2s1 (3.2/7.5 GB free) | unmountAction "
          "[/Users/u/exfat-volumes/disk2s1]",
          "---", "Mount | disabled", "Mount: disk3s1 (7.5 GB) | mountAction [disk3s1]",
          "Mount: disk4s2 (1.0 TB) | mountAction [disk4s2]", "---", "Quit | quitAction"}},
    };
    for (const Case& c : cases) {
        mounts(c.mountList);
        listing(c.listing);
        // A new delegate is built for each case, after the fakes have been given that case's
        // answers.
        AppDelegate controller(fakes.platform);
        const StatusMenu menu = controller.statusMenu();
        EXPECT_EQ(describe(menu), c.entries) << c.name;
        // The menu itself has no title in any of the layouts.
        EXPECT_EQ(menu.title, "") << c.name;
    }
}

TEST_F(StatusMenuTest, JapaneseTexts) {
    fakes.languages.languages = {"ja-JP", "en"};
    AppDelegate controller(fakes.platform);
    EXPECT_EQ(describe(controller.statusMenu()),
              QStringList({QString::fromUtf8("exFATドライブが見つかりません | disabled"), "---",
                           QString::fromUtf8("終了 | quitAction")}));

    mounts("/dev/disk2s1 on /Users/u/exfat-volumes/disk2s1 (osxfuse)\n");
    listing("   2:                 DOS_FAT_32 B  7.5 GB    disk3s1\n");
    // Only the titles are compared, so separators appear as empty strings.
    const QStringList titles = [&] {
        QStringList all;
        for (const MenuEntry& entry : controller.statusMenu().entries) {
            all.append(entry.title);
        }
        return all;
    }();
    // Only the fixed words are translated. The free-space text "GB free" stays in English.
    EXPECT_EQ(titles, QStringList({QString::fromUtf8("取り出す"),
                                   QString::fromUtf8("取り出す: disk2s1 (3.2/7.5 GB free)"), "",
                                   QString::fromUtf8("マウント"),
                                   QString::fromUtf8("マウント: disk3s1 (7.5 GB)"), "",
                                   QString::fromUtf8("終了")}));
}

// disk5s1 has a device file but no figures, so its Eject entry drops the parenthesis. No listing
// answer is set, so no Mount section appears.
TEST_F(StatusMenuTest, MountWithoutFreeSpaceHasTheShortTitle) {
    mounts("/dev/disk5s1 on /Users/u/exfat-volumes/disk5s1 (osxfuse)\n");
    AppDelegate controller(fakes.platform);
    EXPECT_EQ(describe(controller.statusMenu()), QStringList({"Eject | disabled",
                                                              "Eject: disk5s1 | unmountAction "
                                                              "[/Users/u/exfat-volumes/disk5s1]",
                                                              "---", "Quit | quitAction"}));
}

// No device file is made for disk7s1, so the click treats its mount as vanished.
TEST_F(StatusMenuTest, MountsAreInspectedAndCleanedBeforeTheListing) {
    mounts("/dev/disk7s1 on /Users/u/exfat-volumes/disk7s1 (osxfuse)\n");
    listing("   1:               Windows_NTFS A  7.5 GB    disk7s1\n");
    AppDelegate controller(fakes.platform);
    QStringList log;
    // The log is shared only after the controller is built, so it holds just what statusMenu does.
    fakes.shareLog(log);
    const StatusMenu menu = controller.statusMenu();
    QStringList commands = log.filter(QRegularExpression("^run "));
    // The plain unmount comes before the forced one, and both come before the listing. The listing
    // then decides the Mount entries after the volume is already gone.
    EXPECT_EQ(commands,
              QStringList({"run /sbin/mount", "run /sbin/umount /Users/u/exfat-volumes/disk7s1",
                           "run /sbin/umount -f /Users/u/exfat-volumes/disk7s1",
                           "run /usr/sbin/diskutil list"}));
    // All of it is the click's inspection: none may keep the menu waiting long.
    EXPECT_EQ(fakes.tasks.limits, QList<TimeLimit>(4, TimeLimit::Inspection));
    // The vanished volume is no longer mounted, so its partition is offered again.
    EXPECT_EQ(describe(menu).at(1), "Mount: disk7s1 (7.5 GB) | mountAction [disk7s1]");
}

// Between clicks a host that shows the menu itself is kept current, and nothing is changed for
// it: the vanished volume is left out of that menu and its clean-up waits for the next click.
TEST_F(StatusMenuTest, AMenuBuiltWhenNoClickAskedChangesNothing) {
    mounts("/dev/disk7s1 on /Users/u/exfat-volumes/disk7s1 (osxfuse)\n");
    listing("   1:               Windows_NTFS A  7.5 GB    disk7s1\n");
    // The desktop link and the mount folder give a click something to remove, so this test can see
    // that the refresh leaves them in place.
    fakes.files.addLink("/Users/u/Desktop/exFAT (disk7s1)", "/Users/u/exfat-volumes/disk7s1");
    fakes.files.addDirectory("/Users/u/exfat-volumes/disk7s1");
    AppDelegate controller(fakes.platform);
    QStringList log;
    fakes.shareLog(log);
    // A Refresh runs only the two inspecting commands and removes nothing.
    const StatusMenu refreshed = controller.statusMenu(MenuOccasion::Refresh);
    EXPECT_EQ(log.filter(QRegularExpression("^run ")),
              QStringList({"run /sbin/mount", "run /usr/sbin/diskutil list"}));
    EXPECT_TRUE(log.filter(QRegularExpression("^remove ")).isEmpty());
    EXPECT_EQ(describe(refreshed).at(1), "Mount: disk7s1 (7.5 GB) | mountAction [disk7s1]");
    EXPECT_TRUE(fakes.files.items.contains("/Users/u/Desktop/exFAT (disk7s1)"));

    log.clear();
    // The Click occasion then runs both unmounts and removes the desktop link.
    const StatusMenu clicked = controller.statusMenu(MenuOccasion::Click);
    EXPECT_EQ(log.filter(QRegularExpression("^run /sbin/umount")).size(), 2);
    EXPECT_FALSE(fakes.files.items.contains("/Users/u/Desktop/exFAT (disk7s1)"));
    // The resulting menu equals the refreshed one, because the refresh already left disk7s1 out of
    // Eject and offered it under Mount.
    EXPECT_EQ(clicked, refreshed);
}

TEST_F(StatusMenuTest, TwoClicksWithoutChangeGiveTheSameMenu) {
    mounts("/dev/disk2s1 on /Users/u/exfat-volumes/disk2s1 (osxfuse)\n");
    listing("   2:                 DOS_FAT_32 B  7.5 GB    disk3s1\n");
    AppDelegate controller(fakes.platform);
    // Launching creates the status item first. Each call of its action then builds a menu and pops
    // it up.
    controller.applicationDidFinishLaunching();
    fakes.application.item.action();
    fakes.application.item.action();
    ASSERT_EQ(fakes.application.item.shownMenus.size(), 2);
    EXPECT_EQ(fakes.application.item.shownMenus[0], fakes.application.item.shownMenus[1]);
    // The seven entries are the Eject heading, disk2s1, a separator, the Mount heading, disk3s1, a
    // separator and Quit.
    EXPECT_EQ(fakes.application.item.shownMenus[0].entries.size(), 7);
}

TEST_F(StatusMenuTest, LaunchCreatesTheItemAndEachClickPopsUpAFreshMenu) {
    AppDelegate controller(fakes.platform);
    EXPECT_EQ(controller.currentStatusItem(), nullptr) << "no item before launching";
    controller.applicationDidFinishLaunching();
    FakeStatusItem& item = fakes.application.item;
    EXPECT_EQ(fakes.application.calls, QStringList{"statusItemWithLength -1"});
    EXPECT_EQ(controller.currentStatusItem(), &item);
    EXPECT_EQ(item.title, "exFAT");
    EXPECT_TRUE(item.highlight);
    ASSERT_TRUE(item.action);
    ASSERT_TRUE(item.build) << "hosts that open the menu themselves get it built afresh";

    item.action();
    // A click sets the title again before popping the menu up.
    EXPECT_EQ(item.calls, QStringList({"title exFAT", "popUp"}));
    // No mount or listing answer is set here, so only the two inspecting commands run and nothing
    // is unmounted.
    EXPECT_EQ(fakes.tasks.calls, QStringList({"run /sbin/mount", "run /usr/sbin/diskutil list"}));
    // No entry is chosen, so the popup returns nothing and the application is not terminated.
    EXPECT_TRUE(fakes.application.calls.filter("terminate").isEmpty()) << "dismissed: nothing";

    // The title stays "exFAT" in Japanese too.
    fakes.languages.languages = {"ja"};
    // A second delegate, launched with Japanese preferred, sets the title on the same fake item.
    AppDelegate japanese(fakes.platform);
    japanese.applicationDidFinishLaunching();
    EXPECT_EQ(item.title, "exFAT");
}

TEST_F(StatusMenuTest, ChoosingAnEntryRunsItsAction) {
    AppDelegate controller(fakes.platform);
    controller.applicationDidFinishLaunching();
    FakeStatusItem& item = fakes.application.item;

    // chooseTitle makes the fake popup return the entry with that title. The "No exFAT drives
    // found" entry is disabled, so choosing it does nothing.
    item.chooseTitle = "No exFAT drives found";
    item.action();
    EXPECT_TRUE(fakes.application.calls.filter("terminate").isEmpty()) << "a disabled entry";

    item.chooseTitle = "Quit";
    item.action();
    EXPECT_EQ(fakes.application.calls.filter("terminate").size(), 1);

    // The same through a host that opened the menu itself.
    const StatusMenu menu = item.build(MenuOccasion::Click);
    item.perform(menu.entries.last());
    EXPECT_EQ(fakes.application.calls.filter("terminate").size(), 2);
    item.perform(menu.entries.first());
    EXPECT_EQ(fakes.application.calls.filter("terminate").size(), 2);
}

TEST(Construction, MountBaseDirectoryIsMadeWhenNothingStandsThere) {
    struct Case {
        const char* name;
        std::function<void(FakeFileManager&)> before;
        bool created;
    };
    const Case cases[] = {
        {"nothing there", [](FakeFileManager&) {}, true},
        {"a directory already",
         [](FakeFileManager& f) { f.addDirectory("/Users/u/exfat-volumes"); }, false},
        {"an ordinary file", [](FakeFileManager& f) { f.addFile("/Users/u/exfat-volumes"); },
         false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh FakePlatform with /Users/u already present.
        FakePlatform fakes;
        fakes.files.addDirectory("/Users/u");
        c.before(fakes.files);
        AppDelegate controller(fakes.platform);
        // The same path is returned in every case, even when an ordinary file occupies it.
        EXPECT_EQ(controller.mountBaseDirectory(), "/Users/u/exfat-volumes") << c.name;
        // mkdir happens only when nothing stands at the path.
        EXPECT_EQ(fakes.files.calls.contains("mkdir /Users/u/exfat-volumes"), c.created) << c.name;
        // Building the delegate runs no command.
        EXPECT_TRUE(fakes.tasks.calls.isEmpty()) << c.name;
    }
}

}  // namespace
