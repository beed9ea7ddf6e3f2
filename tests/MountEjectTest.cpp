/*
 * Tests AppDelegate's mount and eject actions on a FakePlatform set up as a Mac with disk2s1
 * attached. Mac keeps a mount list that the scripted answers of /sbin/mount, mount.exfat and
 * /sbin/umount read and rewrite, so the controller's follow-up look at the list sees what its own
 * commands did. Each test arranges files, links and answers, runs one action through a fresh
 * AppDelegate and checks the logged commands, mkdir lines, the Desktop link and the alerts. The
 * last two tests run real scripts under short time limits and go through the status item's menu.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>

#include "app/AppDelegate.h"
#include "platform/linux/LinuxTaskLauncher.h"
#include "tests/FakePlatform.h"

namespace {

const QString kDevice = "/dev/disk2s1";
const QString kMountPoint = "/Users/u/exfat-volumes/disk2s1";
const QString kLink = "/Users/u/Desktop/exFAT (disk2s1)";
// This is the log line the mount leaves; its presence tells whether the driver was run at all.
const QString kMountCommand =
    "run /usr/local/sbin/mount.exfat -o nobrowse /dev/disk2s1 /Users/u/exfat-volumes/disk2s1";
// unmountSucceeds removes exactly this text, so a line for the same device in any other form stays
// in the list.
const QByteArray kMountedLine = "/dev/disk2s1 on /Users/u/exfat-volumes/disk2s1 (osxfuse, local)\n";

// An imaginary Mac with disk2s1 attached, the tools installed, and a mount list that the mount
// and unmount commands change as the real ones would.
struct Mac {
    Mac() {
        for (const char* folder : {"/Users", "/Users/u", "/Users/u/Desktop"}) {
            fakes.files.addDirectory(folder);
        }
        fakes.files.addFile("/usr/local/sbin/mount.exfat");
        fakes.files.addFile(kDevice);
        // The lambda reads mountList at each call rather than when the answer is set up, so every
        // look at the list sees the changes made so far.
        fakes.tasks.respondWith("/sbin/mount", {}, [this] { return mountList; });
        // By default mounting works. Cases replace this answer later through mountSucceeds or
        // mountFails, and the later answer is the one used.
        mountSucceeds(kMountedLine);
    }

    // The mount command adds `line` to the mount list and prints nothing.
    void mountSucceeds(const QByteArray& line) {
        fakes.tasks.respondWith("/usr/local/sbin/mount.exfat",
                                {"-o", "nobrowse", kDevice, kMountPoint}, [this, line] {
                                    mountList += line;
                                    return QByteArray();
                                });
    }
    void mountFails(const QByteArray& message) {
        // The command prints message and adds nothing to the list, so the volume stays unmounted
        // and message ends up in the alert's text.
        fakes.tasks.respond("/usr/local/sbin/mount.exfat", {"-o", "nobrowse", kDevice, kMountPoint},
                            message);
    }
    // The unmount command takes the volume out of the mount list.
    void unmountSucceeds() {
        fakes.tasks.respondWith("/sbin/umount", {kMountPoint}, [this] {
            mountList.replace(kMountedLine, "");
            return QByteArray();
        });
    }

    static MenuEntry entry(MenuAction action, const QString& represented) {
        MenuEntry item;
        item.action = action;
        item.representedObject = represented;
        return item;
    }
    // Starts the controller, runs `beforeAction` (the system changing after the start), then the
    // action; the log holds what the action did.
    void mount(const std::function<void(Mac&)>& beforeAction = {}) {
        // The controller is built before beforeAction runs, so changes made there happen after it
        // has started, as when the base directory is removed.
        AppDelegate controller(fakes.platform);
        if (beforeAction) {
            beforeAction(*this);
        }
        // The log is shared only now, so whatever the controller did while starting is not in log.
        fakes.shareLog(log);
        controller.mountAction(entry(MenuAction::Mount, "disk2s1"));
    }
    void eject(const QString& mountPoint = kMountPoint) {
        AppDelegate controller(fakes.platform);
        fakes.shareLog(log);
        controller.unmountAction(entry(MenuAction::Unmount, mountPoint));
    }

    // Commands run are logged with a leading "run "; the other lines record file operations such
    // as mkdir, remove and symlink.
    QStringList commands() const { return log.filter(QRegularExpression("^run ")); }
    std::optional<QString> linkTarget() const {
        const auto item = fakes.files.items.constFind(kLink);
        // Only a link counts: a folder or file at kLink gives nullopt, as in the case with the
        // user's folder.
        if (item == fakes.files.items.cend() || item->kind != FakeFileManager::Kind::Link) {
            return std::nullopt;
        }
        return item->target;
    }

    FakePlatform fakes;
    // The list starts with the root volume alone, so disk2s1 counts as unmounted until a mount
    // adds its line.
    QByteArray mountList = "/dev/disk0s2 on / (hfs, local, journaled)\n";
    QStringList log;
};

TEST(MountAction, RunsItsCommandsAndLinksTheMountPoint) {
    Mac mac;
    mac.mount();
    // The order is: detach the disk with diskutil, mount it, then read the mount list to confirm.
    EXPECT_EQ(mac.commands(), QStringList({"run /usr/sbin/diskutil unmount /dev/disk2s1",
                                           kMountCommand, "run /sbin/mount"}));
    // Detaching and mounting may wait for a disk; the look at the mount list may not.
    EXPECT_EQ(mac.fakes.tasks.limits,
              QList<TimeLimit>({TimeLimit::Action, TimeLimit::Action, TimeLimit::Inspection}));
    EXPECT_EQ(mac.linkTarget(), kMountPoint);
    EXPECT_TRUE(mac.fakes.alerts.shown.isEmpty());
    EXPECT_TRUE(mac.log.contains("mkdir " + kMountPoint)) << "the first mount makes its directory";
}

TEST(MountAction, Outcomes) {
    const Alert failed = {"Failed to mount", "OK", "", "",
                          "/dev/disk2s1\n\nexfat: failed to read boot sector"};
    // arrange runs before the controller starts and afterStart after it. mkdir and mountRuns say
    // whether the log shows the mount point being made and the driver being run. link is the
    // expected target at kLink, or nullopt for none.
    struct Case {
        const char* name;
        std::function<void(Mac&)> arrange;
        std::function<void(Mac&)> afterStart;
        bool mkdir;
        bool mountRuns;
        std::optional<QString> link;
        QList<Alert> alerts;
    };
    const Case cases[] = {
        {"first mount makes the mount point", {}, {}, true, true, kMountPoint, {}},
        {"tools cannot be installed: nothing else happens",
         [](Mac& mac) { mac.fakes.files.items.remove("/usr/local/sbin/mount.exfat"); },
         {},
         false,
         false,
         std::nullopt,
         {{"exFAT command line tools not found", "OK", "", "", "/Applications/bin"}}},
        {"mount point directory of an earlier mount reused",
         [](Mac& mac) { mac.fakes.files.addDirectory(kMountPoint); },
         {},
         false,
         true,
         kMountPoint,
         {}},
        {"a plain file at the mount point: mounted all the same, and it fails",
         [](Mac& mac) {
             // A plain file at the mount point is neither replaced nor reported by itself; only
             // the driver's failure becomes the alert.
             mac.fakes.files.addFile(kMountPoint);
             mac.mountFails("exfat: failed to read boot sector");
         },
         {},
         false,
         true,
         std::nullopt,
         {failed}},
        {"the base directory has gone: the mount point cannot be made, the mount fails",
         [](Mac& mac) { mac.mountFails("exfat: failed to read boot sector"); },
         [](Mac& mac) { mac.fakes.files.items.remove("/Users/u/exfat-volumes"); },
         true,
         true,
         std::nullopt,
         {failed}},
        {"success by key whatever mount point the list shows",
         [](Mac& mac) {
             // The list shows disk2s1 at another path; the link is still made to kMountPoint,
             // because the device alone decides success.
             mac.mountSucceeds("/dev/disk2s1 on /Users/u/exfat-volumes/elsewhere (osxfuse)\n");
         },
         {},
         true,
         true,
         kMountPoint,
         {}},
        {"an earlier link to the volume is replaced",
         [](Mac& mac) {
             mac.fakes.files.addDirectory(kMountPoint);
             mac.fakes.files.addLink(kLink, kMountPoint);
         },
         {},
         false,
         true,
         kMountPoint,
         {}},
        {"a dangling link stays, and the new one cannot be made",
         [](Mac& mac) { mac.fakes.files.addLink(kLink, "/Volumes/gone"); },
         {},
         true,
         true,
         "/Volumes/gone",
         {}},
        {"a folder of the user's named like the link stays",
         [](Mac& mac) { mac.fakes.files.addDirectory(kLink); },
         {},
         true,
         true,
         std::nullopt,
         {}},
        {"the driver fails",
         [](Mac& mac) { mac.mountFails("exfat: failed to read boot sector"); },
         {},
         true,
         true,
         std::nullopt,
         {failed}},
        {"the driver cannot be run at all",
         [](Mac& mac) {
             // When the driver cannot start, there is no output, so the alert's text ends after
             // the device and the blank line.
             mac.fakes.tasks.failToStart("/usr/local/sbin/mount.exfat",
                                         {"-o", "nobrowse", kDevice, kMountPoint});
         },
         {},
         true,
         true,
         std::nullopt,
         {{"Failed to mount", "OK", "", "", "/dev/disk2s1\n\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mac mac;
        if (c.arrange) {
            c.arrange(mac);
        }
        mac.mount(c.afterStart);
        EXPECT_EQ(mac.log.contains("mkdir " + kMountPoint), c.mkdir);
        EXPECT_EQ(mac.commands().contains(kMountCommand), c.mountRuns);
        EXPECT_EQ(mac.linkTarget(), c.link);
        EXPECT_EQ(mac.fakes.alerts.shown, c.alerts);
        // Without the tools the controller runs no command at all, not even the diskutil detach.
        if (!c.mountRuns) {
            EXPECT_TRUE(mac.commands().isEmpty());
        }
    }
}

TEST(MountAction, RepeatedMountRemovesTheOldLinkBeforeMakingTheNewOne) {
    Mac mac;
    mac.fakes.files.addDirectory(kMountPoint);
    mac.fakes.files.addLink(kLink, kMountPoint);
    mac.mount();
    // indexOf gives -1 for a missing line, so the ASSERT catches an absent remove before the order
    // is compared.
    const qsizetype removed = mac.log.indexOf("remove " + kLink);
    const qsizetype made = mac.log.indexOf("symlink " + kLink + " -> " + kMountPoint);
    ASSERT_GE(removed, 0) << mac.log.join("\n").toStdString();
    EXPECT_GT(made, removed);
    // Exactly one exFAT link remains: the new one, not a second one beside the old.
    EXPECT_EQ(mac.fakes.files.items.keys().filter("exFAT (").size(), 1);
}

TEST(UnmountAction, Outcomes) {
    const QString umount = "run /sbin/umount " + kMountPoint;
    const QString busy = "umount: " + kMountPoint + ": Device or resource busy\n";
    struct Case {
        const char* name;
        std::function<void(Mac&)> arrange;
        QStringList commands;
        QList<Alert> alerts;
        bool linkStays;
    };
    const Case cases[] = {
        {"unmounted",
         [](Mac& mac) { mac.unmountSucceeds(); },
         {umount, "run /sbin/mount"},
         {},
         false},
        {"unmount failed but the device has vanished",
         [](Mac& mac) { mac.fakes.files.items.remove(kDevice); },
         {umount, "run /sbin/mount", umount, "run /sbin/umount -f " + kMountPoint},
         {},
         false},
        {"still mounted",
         [&busy](Mac& mac) {
             mac.fakes.tasks.respond("/sbin/umount", {kMountPoint}, busy.toUtf8());
         },
         {umount, "run /sbin/mount"},
         {{"Failed to eject", "OK", "", "", kMountPoint + "\n\n" + busy}},
         true},
        {"still mounted there under another key",
         [](Mac& mac) {
             mac.mountList = "/dev/disk9s9 on " + kMountPoint.toUtf8() + " (osxfuse)\n";
             mac.fakes.files.addFile("/dev/disk9s9");
         },
         {umount, "run /sbin/mount"},
         {{"Failed to eject", "OK", "", "", kMountPoint + "\n\n"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mac mac;
        // Every case starts with the volume mounted, its mount point directory present and the
        // Desktop link in place.
        mac.mountList += kMountedLine;
        mac.fakes.files.addDirectory("/Users/u/exfat-volumes");
        mac.fakes.files.addDirectory(kMountPoint);
        mac.fakes.files.addLink(kLink, kMountPoint);
        c.arrange(mac);
        mac.eject();
        // In the vanished-device case, umount and a look at the list are followed by a second
        // umount and a forced one with -f, and no alert is shown.
        EXPECT_EQ(mac.commands(), c.commands);
        EXPECT_EQ(mac.fakes.alerts.shown, c.alerts);
        EXPECT_EQ(mac.linkTarget().has_value(), c.linkStays);
        EXPECT_TRUE(mac.fakes.files.items.contains(kMountPoint)) << "the directory stays";
    }
}

TEST(MountAndEject, JapaneseAlertsKeepTheOkButton) {
    Mac mac;
    mac.fakes.languages.languages = {"ja"};
    mac.mountFails("boom");
    mac.mount();
    // The failed mount left the list unchanged, so the line is added by hand for the eject to find
    // the volume mounted.
    mac.mountList += kMountedLine;
    mac.eject();
    ASSERT_EQ(mac.fakes.alerts.shown.size(), 2);
    EXPECT_EQ(mac.fakes.alerts.shown[0], (Alert{QString::fromUtf8("マウントに失敗しました"), "OK",
                                                "", "", kDevice + "\n\nboom"}));
    EXPECT_EQ(mac.fakes.alerts.shown[1], (Alert{QString::fromUtf8("取り出しに失敗しました"), "OK",
                                                "", "", kMountPoint + "\n\n"}));
}

// Commands that hang, cut off at their time limit (shortened here): the alert says which command
// gave no answer and within how long, in the user's language, where its output would stand.
TEST(MountAndEject, CommandsCutOffSaySo) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const auto script = [&](const QString& name, const QByteArray& body) {
        QFile file(bin.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return bin.filePath(name);
    };
    // These scripts take the place of the system paths for this platform. mount.exfat prints
    // "started" before it sleeps, yet the alert shows only the time-out text.
    Commands commands;
    commands.diskutil = script("diskutil", "exit 0");
    commands.mountExfat = script("mount.exfat", "echo started; exec sleep 30");
    commands.umount = script("umount", "exec sleep 30");
    // Neither command gets anywhere: the mount list stays as it was.
    const QString unmounted = script("unmounted", "echo '/dev/disk0s2 on / (hfs, local)'");
    const QString mounted =
        script("mounted", "echo '/dev/disk2s1 on " + kMountPoint.toUtf8() + " (osxfuse, local)'");
    // The alerts report 1 s, the second of the two limits, for both mount.exfat and umount.
    LinuxTaskLauncher tasks(
        LinuxTaskLauncher::TimeLimits{std::chrono::seconds(5), std::chrono::seconds(1)});
    struct Case {
        const char* language;
        MenuAction action;
        QString informativeText;
    };
    const Case cases[] = {
        {"en", MenuAction::Mount, kDevice + "\n\nno answer from mount.exfat within 1 s"},
        {"en", MenuAction::Unmount, kMountPoint + "\n\nno answer from umount within 1 s"},
        {"ja", MenuAction::Mount,
         kDevice + "\n\nmount.exfat " + U(u"から") + " 1 " + U(u"秒以内に応答がありません")},
    };
    for (const Case& c : cases) {
        Mac mac;
        mac.fakes.languages.languages = {c.language};
        // The list script chosen makes the volume unmounted before a mount and mounted before an
        // eject, and a hung command never changes it.
        commands.mount = c.action == MenuAction::Mount ? unmounted : mounted;
        // Commands run through the real launcher and these scripts, while the alerts still land in
        // mac.fakes, which is where they are checked.
        Platform platform = mac.fakes.with(commands, &tasks);
        AppDelegate controller(platform);
        if (c.action == MenuAction::Mount) {
            controller.mountAction(Mac::entry(MenuAction::Mount, "disk2s1"));
        } else {
            controller.unmountAction(Mac::entry(MenuAction::Unmount, kMountPoint));
        }
        ASSERT_EQ(mac.fakes.alerts.shown.size(), 1) << c.language;
        EXPECT_EQ(mac.fakes.alerts.shown[0].informativeText, c.informativeText) << c.language;
    }
}

TEST(MountAndEject, MenuEntriesLeadToTheActions) {
    Mac mac;
    // diskutil list reports one 7.5 GB partition, which gives the title chosen below.
    mac.fakes.tasks.respond("/usr/sbin/diskutil", {"list"}, "1: Windows_NTFS 7.5 GB disk2s1\n");
    mac.unmountSucceeds();
    AppDelegate controller(mac.fakes.platform);
    controller.applicationDidFinishLaunching();
    FakeStatusItem& item = mac.fakes.application.item;

    // Choosing the entry by its title runs the action that entry leads to, as a click in the menu
    // would.
    item.chooseTitle = "Mount: disk2s1 (7.5 GB)";
    item.action();
    EXPECT_EQ(mac.linkTarget(), kMountPoint);
    item.chooseTitle = "Eject: disk2s1";
    item.action();
    EXPECT_FALSE(mac.linkTarget().has_value());
    EXPECT_TRUE(mac.fakes.alerts.shown.isEmpty());
    EXPECT_EQ(item.shownMenus.last().entries.at(1).title, "Eject: disk2s1")
        << "no free-space figures for the imaginary volume";
}

}  // namespace
