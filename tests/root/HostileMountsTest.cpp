// Hostile mounts and dying disks, for real: as root in a mount namespace of this test process,
// with FUSE file systems mounted by an ordinary user through the setuid fusermount under names of
// that user's choosing, file systems of the user's own beside the mount base, volumes whose
// driver has stopped and disks that no longer answer. After every click nothing that is not ours
// may have been unmounted, every file must still be there, the Eject entries must be right, and
// nothing may hang.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "inspect/Utf8.h"
#include "platform/linux/LinuxTaskLauncher.h"
#include "platform/posix/PosixFileManager.h"
#include "platform/posix/PosixFileSystemStats.h"
#include "privileged/MountInfo.h"
#include "tests/FakePlatform.h"
#include "tests/LoopDisk.h"
#include "tests/ScopedHome.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;
const char* const kPython = "/usr/bin/python3";
const char* const kSetpriv = "/usr/bin/setpriv";

std::string skipReason() {
    if (::geteuid() != 0) {
        return "needs root";
    }
    for (const std::string& reason :
         {enterPrivateMountNamespace(), loopDeviceSkipReason(), fuseExfatSkipReason()}) {
        if (!reason.empty()) {
            return reason;
        }
    }
    for (const char* tool : {kPython, kSetpriv, "/usr/bin/bindfs", "/bin/fusermount"}) {
        if (::access(tool, X_OK) != 0) {
            return std::string(tool) + " is not installed";
        }
    }
    return std::string();
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Ends the test process when a case has hung past `limit`: whatever it stopped goes on first, so
// nothing of the machine stays stopped.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  for (pid_t pid : stopped_) {
                      ::kill(pid, SIGCONT);
                  }
                  std::fprintf(stderr, "the case hung for %lld s\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    void stopped(pid_t pid) {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_.push_back(pid);
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::vector<pid_t> stopped_;
    std::thread thread_;
};

class HostileMounts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string reason = skipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        watchdog.emplace(std::chrono::seconds(90));
        ASSERT_TRUE(home.isValid() && scratch.isValid());
        base = home.filePath("exfat-volumes");
        ASSERT_TRUE(QDir().mkpath(base));
        ASSERT_TRUE(QDir().mkpath(home.filePath("Desktop")));
        // The ordinary user reaches the scratch area, and the base, where some cases mount.
        ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
        ASSERT_EQ(openFuseToEveryone(scratch.path().toStdString()), "");
        cleanups.push_back([] { ::umount2("/dev/fuse", MNT_DETACH); });
    }
    void TearDown() override {
        for (auto cleanup = cleanups.rbegin(); cleanup != cleanups.rend(); ++cleanup) {
            (*cleanup)();
        }
        disks.clear();
        watchdog.reset();
    }
    // Stops the processes `pids` until the test ends.
    void stop(const std::vector<pid_t>& pids) {
        for (pid_t pid : pids) {
            watchdog->stopped(pid);
            ::kill(pid, SIGSTOP);
            cleanups.push_back([pid] { ::kill(pid, SIGCONT); });
        }
    }

    // A folder of the scratch area that the ordinary user owns.
    std::string usersFolder(const std::string& name) {
        const QString path = scratch.filePath(QString::fromStdString(name));
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
        return path.toStdString();
    }
    void unmountLater(const std::string& mountPoint) {
        cleanups.push_back([mountPoint] { ::umount2(mountPoint.c_str(), MNT_DETACH); });
    }
    // A FUSE file system that the ordinary user mounts at a folder of theirs under `fsname`.
    std::string forge(const std::string& fsname) {
        const std::string mountPoint = usersFolder("forged" + std::to_string(++forged));
        EXPECT_EQ(runShell(std::string(kSetpriv) + " --reuid=65534 --regid=65534 --clear-groups " +
                           kPython + " " EXFATBAR_TEST_TOOLS_DIR "/fuse-mount.py " +
                           quoted(fsname) + " " + mountPoint + " 2>&1"),
                  0)
            << fsname;
        unmountLater(mountPoint);
        mustStay.insert(mountPoint);
        return mountPoint;
    }
    // The same at `mountPoint`, a folder made for the user there.
    void forgeAt(const std::string& fsname, const QString& mountPoint) {
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        const std::string path = QFile::encodeName(mountPoint).toStdString();
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(runShell(std::string(kSetpriv) + " --reuid=65534 --regid=65534 --clear-groups " +
                           kPython + " " EXFATBAR_TEST_TOOLS_DIR "/fuse-mount.py " +
                           quoted(fsname) + " " + quoted(path) + " 2>&1"),
                  0)
            << fsname;
        unmountLater(path);
        mustStay.insert(path);
    }
    // A tmpfs with one file in it, which must survive every click.
    void tmpfsWithAFile(const QString& path) {
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=1m"), 0);
        unmountLater(path.toStdString());
        mustStay.insert(path.toStdString());
        keepFile(path + "/kept.txt");
    }
    void keepFile(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("the user's work");
        mustExist.insert(path);
    }
    // A loop disk of this test's, detached after everything mounted from it has been unmounted.
    LoopDisk* loopDisk(const std::string& sfdiskScript) {
        std::string whyNot;
        auto disk = LoopDisk::attach(sfdiskScript, 64, &whyNot);
        EXPECT_TRUE(disk) << whyNot;
        disks.push_back(std::move(disk));
        return disks.back().get();
    }
    // A loop disk of one exFAT partition labelled `label`, mounted through the FUSE driver as
    // exfatbar mounts it: from its device path at the base with its identifier appended.
    LoopDisk* exfatStick(const std::string& label) {
        std::string whyNot;
        std::unique_ptr<LoopDisk> attached = LoopDisk::attachExfatStick(&whyNot, label);
        EXPECT_TRUE(attached) << whyNot;
        if (!attached) {
            return nullptr;
        }
        disks.push_back(std::move(attached));
        LoopDisk* disk = disks.back().get();
        const std::string device = disk->partitionDevice(1);
        const QString mountPoint = base + "/" + QString::fromStdString(disk->partitionName(1));
        EXPECT_TRUE(QDir().mkpath(mountPoint));
        EXPECT_EQ(runShell("/usr/sbin/mount.exfat-fuse " + device + " " +
                           quoted(mountPoint.toStdString()) + " 2>/dev/null"),
                  0);
        unmountLater(mountPoint.toStdString());
        mustStay.insert(mountPoint.toStdString());
        keepFile(mountPoint + "/kept.txt");
        return disk;
    }

    Platform realPlatform() {
        return fakes.with(Commands::linuxBeside(EXFATBAR_BUNDLE_DIR), &tasks, &files, &stats);
    }
    // One click: the menu's Eject titles, each cut at its " (".
    std::set<QString> ejectEntriesOfAClick() {
        Platform platform = realPlatform();
        AppDelegate controller(platform);
        std::set<QString> titles;
        for (const MenuEntry& entry : controller.statusMenu().entries) {
            if (entry.action == MenuAction::Unmount) {
                titles.insert(entry.title.section(" (", 0, 0));
            }
        }
        return titles;
    }
    // What must hold after every click.
    void expectNothingOfTheUsersTouched(const char* name) {
        for (const std::string& mountPoint : mustStay) {
            EXPECT_TRUE(isMountedAt(mountPoint)) << name << ": " << mountPoint << " was unmounted";
        }
        for (const QString& path : mustExist) {
            EXPECT_TRUE(QFileInfo::exists(path)) << name << ": " << path.toStdString() << " went";
        }
        std::string listing;
        EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/mount", &listing), 0);
        EXPECT_FALSE(decodeWellFormedUtf8(QByteArray::fromStdString(listing)).isEmpty())
            << name << ": the mount list is not well-formed UTF-8";
    }

    ScopedHome home;
    QTemporaryDir scratch{"/tmp/exfatbar-hostile-XXXXXX"};
    QString base;
    int forged = 0;
    std::set<std::string> mustStay;
    std::set<QString> mustExist;
    std::vector<std::function<void()>> cleanups;
    std::vector<std::unique_ptr<LoopDisk>> disks;
    std::optional<Watchdog> watchdog;
    LinuxTaskLauncher tasks{LinuxTaskLauncher::TimeLimits{3s, 10s}};
    PosixFileManager files;
    PosixFileSystemStats stats;
    FakePlatform fakes;
};

TEST_F(HostileMounts, NoForgedLineUnmountsAnythingAndOnlyOurVolumesAreListed) {
    // The user's own file systems beside the base (its name continues theirs).
    tmpfsWithAFile(home.filePath("exfat-volumes-scratch"));
    const std::string remoteSource = usersFolder("remote-source");
    const QString remote = home.filePath("exfat-volumes-remote");
    ASSERT_TRUE(QDir().mkpath(remote));
    ASSERT_EQ(runShell("/usr/bin/bindfs " + remoteSource + " " + remote.toStdString()), 0);
    unmountLater(remote.toStdString());
    mustStay.insert(remote.toStdString());
    keepFile(remote + "/kept.txt");
    // Something the forgers aim at, and a second mount under the base to point a forged key at.
    const QString victim = scratch.filePath("victim");
    tmpfsWithAFile(victim);
    tmpfsWithAFile(base + "/other");
    // Our stick, and one mounted under the base through a path that names it by its label.
    LoopDisk* stick = exfatStick("STICK");
    ASSERT_TRUE(stick);
    const QString stickKey = QString::fromStdString(stick->partitionName(1));
    const QString byLabel = scratch.filePath("by-label");
    ASSERT_TRUE(QDir().mkpath(byLabel));
    LoopDisk* labelled = loopDisk("label: dos\\n,,7\\n");
    ASSERT_TRUE(labelled);
    {
        ASSERT_EQ(runShell("/usr/sbin/mkfs.exfat -L LABELLED " + labelled->partitionDevice(1) +
                           " >/dev/null"),
                  0);
        ASSERT_TRUE(QFile::link(QString::fromStdString(labelled->partitionDevice(1)),
                                byLabel + "/LABELLED"));
    }
    const std::string toVictim =
        (base + "/../../" + QFileInfo(scratch.path()).fileName() + "/victim").toStdString();

    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::set<QString> ejectEntries;
    };
    // Under the base by the plain prefix test: the two tmpfs (one key), the bindfs (keyed by the
    // last part of its source) and our stick.
    const std::set<QString> ours = {"Eject: tmpfs", "Eject: remote-source", "Eject: " + stickKey};
    const Case cases[] = {
        {"the user's file systems beside the base and our stick", [] {}, ours},
        {"a forged line that points under the base at another mount",
         [&] { forge("x on " + toVictim + " ("); }, ours},
        {"a forged line break that starts a line of its own",
         [&] { forge("x\n/dev/zz on " + toVictim + " (fuse)"); }, ours},
        {"escape sequences and a byte that is not UTF-8",
         [&] { forge("\x1b]0;owned\x07\x1b[2J\xff on " + toVictim + " ("); }, ours},
        {"the key of our stick, forged to carry another mount point",
         [&] {
             forge("/dev/" + stickKey.toStdString() + " on " + base.toStdString() + "/other (");
         },
         ours},
        {"a name that climbs out", [&] { forge("../../../" + toVictim); }, ours},
        // FUSE file systems of the user's that name themselves after device nodes that do not
        // exist, as a vanished volume's would: in a folder of the base and in one beside it.
        {"a FUSE file system of the user's named /dev/KEY, in the base",
         [&] { forgeAt("/dev/sdz9", base + "/sdz9"); },
         {"Eject: sdz9"}},
        {"a FUSE file system of the user's named /dev/KEY, beside the base",
         [&] { forgeAt("/dev/sdz8", home.filePath("exfat-volumes-x")); },
         {"Eject: sdz8"}},
        {"a volume under the base mounted through a path that names its label",
         [&] {
             const QString mountPoint = base + "/LABELLED";
             ASSERT_TRUE(QDir().mkpath(mountPoint));
             ASSERT_EQ(runShell("/usr/sbin/mount.exfat-fuse " + byLabel.toStdString() +
                                "/LABELLED " + mountPoint.toStdString() + " 2>/dev/null"),
                       0);
             unmountLater(mountPoint.toStdString());
             mustStay.insert(mountPoint.toStdString());
             keepFile(mountPoint + "/kept.txt");
         },
         {"Eject: LABELLED"}},
    };
    // The entries each case adds stay for the cases after it.
    std::set<QString> expected;
    for (const Case& c : cases) {
        c.setUp();
        expected.insert(c.ejectEntries.begin(), c.ejectEntries.end());
        // Two clicks: a mount the first wrongly took for stale would be gone at the second.
        EXPECT_EQ(ejectEntriesOfAClick(), expected) << c.name;
        EXPECT_EQ(ejectEntriesOfAClick(), expected) << c.name;
        expectNothingOfTheUsersTouched(c.name);
    }
}

TEST_F(HostileMounts, AVolumeWhoseDriverHasStoppedHoldsNothingUp) {
    LoopDisk* stick = exfatStick("STOPPED");
    ASSERT_TRUE(stick);
    const QString key = QString::fromStdString(stick->partitionName(1));
    const QString mountPoint = base + "/" + key;
    const QString link = home.filePath("Desktop/exFAT (" + key + ")");
    ASSERT_TRUE(QFile::link(mountPoint, link));
    LoopDisk* healthy = loopDisk("label: dos\\n,,7\\n");
    ASSERT_TRUE(healthy);
    ASSERT_EQ(runShell("/usr/sbin/mkfs.exfat " + healthy->partitionDevice(1) + " >/dev/null"), 0);
    const std::vector<pid_t> driver = processesWithArgument(stick->partitionDevice(1));
    ASSERT_EQ(driver.size(), 1u) << "the FUSE driver of the stick";
    stop(driver);

    // A click: the volume's figures cannot be read, the rest of the menu comes out in time.
    Platform platform = realPlatform();
    AppDelegate controller(platform);
    auto start = Clock::now();
    const StatusMenu menu = controller.statusMenu();
    EXPECT_LT(Clock::now() - start, 6s);
    QStringList titles;
    for (const MenuEntry& entry : menu.entries) {
        titles.append(entry.title);
    }
    EXPECT_TRUE(titles.contains("Eject: " + key)) << titles.join(" | ").toStdString();
    EXPECT_FALSE(titles.filter("Mount: " + QString::fromStdString(healthy->partitionName(1)) + " (")
                     .isEmpty())
        << titles.join(" | ").toStdString();

    // Eject: the reading of its figures still waits inside the volume, which keeps it busy; the
    // eject comes back at once with its alert, which says that the driver does not answer, and
    // the volume and its link stay.
    MenuEntry eject;
    eject.action = MenuAction::Unmount;
    eject.representedObject = mountPoint;
    start = Clock::now();
    controller.unmountAction(eject);
    EXPECT_LT(Clock::now() - start, 8s);
    ASSERT_EQ(fakes.alerts.shown.size(), 1);
    EXPECT_EQ(fakes.alerts.shown[0].messageText, "Failed to eject");
    EXPECT_TRUE(fakes.alerts.shown[0].informativeText.startsWith(mountPoint + "\n\n"))
        << fakes.alerts.shown[0].informativeText.toStdString();
    EXPECT_TRUE(fakes.alerts.shown[0].informativeText.contains(
        "the volume's driver does not answer: mount.exfat-fuse (pid " +
        QString::number(driver.front()) + ") is stopped"))
        << fakes.alerts.shown[0].informativeText.toStdString();
    EXPECT_TRUE(isMountedAt(mountPoint.toStdString()));
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // Once the driver goes on, the eject works.
    ::kill(driver.front(), SIGCONT);
    bool ejected = false;
    for (int tries = 0; tries < 50 && !ejected; ++tries) {
        fakes.alerts.shown.clear();
        controller.unmountAction(eject);
        ejected = fakes.alerts.shown.isEmpty();
        if (!ejected) {
            ::usleep(100'000);
        }
    }
    EXPECT_TRUE(ejected);
    EXPECT_FALSE(isMountedAt(mountPoint.toStdString()));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST_F(HostileMounts, ADiskThatDoesNotAnswerHidesNoOther) {
    // A disk image served by a FUSE file system, read without the page cache: once the FUSE
    // process stops, no read of that disk is ever answered.
    const QString served = scratch.filePath("served");
    const QString view = scratch.filePath("view");
    ASSERT_TRUE(QDir().mkpath(served) && QDir().mkpath(view));
    {
        LoopDisk* prepare = loopDisk("label: dos\\n,,7\\n");
        ASSERT_TRUE(prepare);
        ASSERT_EQ(
            runShell("/usr/sbin/mkfs.exfat -L HUNG " + prepare->partitionDevice(1) +
                     " >/dev/null && cp --sparse=always \"$(/usr/sbin/losetup -n -O BACK-FILE " +
                     "/dev/" + prepare->name() + ")\" " + served.toStdString() + "/disk.img"),
            0);
        disks.pop_back();
    }
    ASSERT_EQ(
        runShell("/usr/bin/bindfs -o direct_io " + served.toStdString() + " " + view.toStdString()),
        0);
    unmountLater(view.toStdString());
    std::string whyNot;
    auto hung = LoopDisk::attachImage(view.toStdString() + "/disk.img", &whyNot, true);
    ASSERT_TRUE(hung) << whyNot;
    const std::string hungDisk = hung->name();
    disks.push_back(std::move(hung));
    LoopDisk* healthy = loopDisk("label: dos\\n,,7\\n");
    ASSERT_TRUE(healthy);
    ASSERT_EQ(
        runShell("/usr/sbin/mkfs.exfat -L HEALTHY " + healthy->partitionDevice(1) + " >/dev/null"),
        0);
    const std::vector<pid_t> server = processesWithArgument(view.toStdString());
    ASSERT_EQ(server.size(), 1u) << "the FUSE process that serves the image";
    stop(server);

    // The listing: the disk that does not answer comes out without types and labels, the
    // healthy one whole, both within the limit of one disk.
    auto start = Clock::now();
    std::string listing;
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/diskutil list", &listing), 0);
    EXPECT_LT(Clock::now() - start, 5s);
    // The hung disk's lines: its name and sizes from sysfs, nothing read from it.
    const size_t hungAt = listing.find("/dev/" + hungDisk + ":\n");
    ASSERT_NE(hungAt, std::string::npos) << listing;
    const std::string hungLines = listing.substr(hungAt, listing.find("\n\n", hungAt) - hungAt);
    EXPECT_NE(hungLines.find(hungDisk + "p1"), std::string::npos) << hungLines;
    EXPECT_EQ(hungLines.find("HUNG"), std::string::npos) << hungLines;
    EXPECT_EQ(hungLines.find("FDisk"), std::string::npos) << hungLines;
    EXPECT_NE(listing.find("Windows_NTFS HEALTHY"), std::string::npos) << listing;

    // And a click offers the healthy partition.
    Platform platform = realPlatform();
    AppDelegate controller(platform);
    start = Clock::now();
    const StatusMenu menu = controller.statusMenu();
    EXPECT_LT(Clock::now() - start, 5s);
    bool offered = false;
    for (const MenuEntry& entry : menu.entries) {
        offered =
            offered || entry.title.startsWith(
                           "Mount: " + QString::fromStdString(healthy->partitionName(1)) + " (");
    }
    EXPECT_TRUE(offered);
}

}  // namespace
