/*
 * Tests the mount table helpers and the bundled mount and umount programs, first as pure functions
 * and command-line checks, then as root against real mounts. The RealMounts fixture skips unless
 * it runs as root and can enter a mount namespace of its own, makes a temporary home holding a
 * base folder and a Desktop, and records each mount it makes so TearDown can detach it.
 * currentMounts builds an AppDelegate on a platform that pairs fakes with the real task launcher,
 * file manager and file system stats, so listing, the removal of stale mounts and the free space
 * text all run against the kernel.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "helpers/MountInfo.h"
#include "helpers/Unmount.h"
#include "platform/linux/LinuxTaskLauncher.h"
#include "platform/posix/PosixFileManager.h"
#include "platform/posix/PosixFileSystemStats.h"
#include "tests/FakePlatform.h"
#include "tests/LoopDisk.h"
#include "tests/ScopedHome.h"

namespace {

// Shows that decoded escapes may follow one another, as in "\\101\\102", while a backslash left at
// the end of the text stays.
TEST(MountInfo, OctalEscapes) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\\040b", "a b"},
        {"tab\\011x", "tab\tx"},
        {"new\\012line", "new\nline"},
        {"back\\134slash", "back\\slash"},
        {"\\040\\040", "  "},
        {"end\\04", "end\\04"},
        {"end\\", "end\\"},
        {"not\\08x", "not\\08x"},
        {"too big\\477", "too big\\477"},
        {"\\101\\102", "AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeOctalEscapes(c.text), c.decoded) << c.text;
    }
}

// The fixture table is read whole and every parsed entry rendered, so a line the parser rejected
// would be missing from the expected text.
TEST(MountInfo, CapturedTableRendersAsMountLines) {
    std::ifstream file(EXFATBAR_FIXTURES_DIR "/mountinfo.txt");
    std::stringstream text;
    text << file.rdbuf();
    std::string lines;
    for (const MountInfoEntry& entry : parseMountInfo(text.str())) {
        lines += renderMountLine(entry) + "\n";
    }
    EXPECT_EQ(lines,
              "/dev/vda on / (ext4, rw, relatime)\n"
              "proc on /proc (proc, rw, relatime)\n"
              "my\\040dev on /tmp/v/a b (tmpfs, rw, relatime)\n"
              "my\\040dev on /tmp/v/tab\\011x (tmpfs, rw, relatime)\n"
              "my\\040dev on /tmp/v/new\\012line (tmpfs, rw, relatime)\n"
              "my\\040dev on /tmp/v/back\\slash (tmpfs, rw, relatime)\n"
              "my\\040dev on /tmp/v/\xe5\x86\x99\xe7\x9c\x9f (tmpfs, rw, relatime)\n"
              "my\\040dev on /tmp/v/p\\040(x) (tmpfs, rw, relatime)\n"
              "none on /tmp/mi/s (tmpfs, rw, relatime)\n"
              "/dev/loop0p1 on /tmp/mi/m (fuseblk, rw, nosuid, nodev, relatime)\n");
}

// A literal "a\\040b" gets its backslash written as "\\134", so decoding returns the backslash and
// digits instead of a space.
TEST(MountInfo, NamesThatWouldSplitALineKeepTheirEscapes) {
    using enum MountTextPart;
    struct Case {
        const char* name;
        std::string text;
        MountTextPart part;
        std::string printed;
    };
    const Case cases[] = {
        {"plain path", "/home/me/exfat-volumes/sdb1", MountPoint, "/home/me/exfat-volumes/sdb1"},
        {"spaces, quotes, letters", "/a b/it's \"q\"/\xe5\x86\x99", MountPoint,
         "/a b/it's \"q\"/\xe5\x86\x99"},
        {"\" on \" in a mount point is harmless", "/a on b", MountPoint, "/a on b"},
        {"\" (\" in a mount point", "/a (b)", MountPoint, "/a\\040(b)"},
        {"every space of a device", "x on /root/exfat-volumes/../../home (", Device,
         "x\\040on\\040/root/exfat-volumes/../../home\\040("},
        {"line break", "/a\n/dev/sdb1 on /b (x)", MountPoint, "/a\\012/dev/sdb1 on /b\\040(x)"},
        {"carriage return and tab", "a\rb\tc", Device, "a\\015b\\011c"},
        {"escape and delete", "\x1b[31mred\x7f", Device, "\\033[31mred\\177"},
        {"C1 control",
         "a\xc2\x85"
         "b",
         Device, "a\\302\\205b"},
        {"not UTF-8",
         "a\xff"
         "b\xe5\x86",
         MountPoint, "a\\377b\\345\\206"},
        {"overlong", "\xc0\xaf", MountPoint, "\\300\\257"},
        {"a backslash that would read as an escape", "a\\040b", MountPoint, "a\\134040b"},
        {"a backslash that would not", "a\\b\\", MountPoint, "a\\b\\"},
    };
    for (const Case& c : cases) {
        const std::string printed = escapeMountText(c.text, c.part);
        EXPECT_EQ(printed, c.printed) << c.name;
        EXPECT_EQ(decodeOctalEscapes(printed), c.text) << c.name << ": the text comes back";
    }
}

// Every forged source names a path under the base, but the only real mount point is under /tmp, so
// a list read under the base must stay empty.
TEST(MountInfo, ForgedNamesCannotSplitTheMountList) {
    // A FUSE file system may name its source anything and mount where its user may write: the
    // line it gives must read as that one mount, whatever the names hold.
    const QString base = "/root/exfat-volumes";
    struct Case {
        std::string source;
        std::string mountPoint;
    };
    const Case cases[] = {
        {"x on /root/exfat-volumes/../../home (", "/tmp/fuse"},
        {"/dev/sdb1 on /root/exfat-volumes/sdc1 (", "/tmp/fuse"},
        {"x", "/tmp/fuse\n/dev/sdb1 on /root/exfat-volumes/sdb1 (fuse)"},
        {"a\nb on /root/exfat-volumes/z (", "/tmp/\x1b]0;title\x07"},
        {"\xff on /root/exfat-volumes/\xff (", "/tmp/\xff"},
    };
    for (const Case& c : cases) {
        MountInfoEntry entry;
        entry.source = c.source;
        entry.mountPoint = c.mountPoint;
        entry.fileSystemType = "fuse.x\ny";
        entry.mountOptions = "rw,nosuid";
        const std::string line = renderMountLine(entry);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        const QString text = QString::fromStdString(line);
        EXPECT_EQ(text.toStdString(), line) << "well-formed UTF-8";
        EXPECT_TRUE(AppDelegate::parseMountList(text, base).isEmpty()) << line;
        // And the reader finds the real mount point, escaped, where the kernel has it.
        EXPECT_EQ(AppDelegate::parseMountList(text, "/tmp").first().toStdString(),
                  escapeMountText(c.mountPoint, MountTextPart::MountPoint))
            << line;
    }
}

// The second and third lines lack the separator or the type after it, and "garbage" and nine bare
// numbers have neither.
TEST(MountInfo, MalformedLinesAreLeftOut) {
    for (const char* line : {"", "46 45 254:0 / / rw,relatime", "46 45 254:0 / / rw - ", "garbage",
                             "1 2 3 4 5 6 7 8 9"}) {
        EXPECT_FALSE(parseMountInfoLine(line).has_value()) << line;
    }
    ASSERT_TRUE(parseMountInfoLine("1 2 0:1 / /x rw - tmpfs").has_value()) << "no source";
}

// Only a FUSE type whose super options carry user_id equal to the given uid counts: uid 100 and
// uid 0 do not match 1000, and an ext4 entry never does.
TEST(MountInfo, FuseMountsOfAUser) {
    MountInfoEntry entry;
    entry.fileSystemType = "fuseblk";
    entry.superOptions = "rw,user_id=1000,group_id=1000";
    EXPECT_TRUE(isFuseMountOfUser(entry, 1000));
    EXPECT_FALSE(isFuseMountOfUser(entry, 100));
    EXPECT_FALSE(isFuseMountOfUser(entry, 0));
    entry.fileSystemType = "ext4";
    EXPECT_FALSE(isFuseMountOfUser(entry, 1000));
}

TEST(MountInfo, TheUsersOwnMountPoints) {
    const struct {
        const char* mountPoint;
        bool own;
    } cases[] = {
        {"/media/alice/STICK", true},
        {"/run/media/alice/STICK", true},
        {"/home/alice/exfat-volumes/sdb1", true},
        {"/media/alicex/STICK", false},
        {"/media/alice", false},
        {"/run/media/bob/STICK", false},
        {"/home/alice/exfat-volumes-scratch/x", false},
        {"/home/alice/exfat-volumes", false},
        {"/mnt/media/alice/STICK", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUsersOwnMountPoint(c.mountPoint, "alice", "/home/alice/exfat-volumes"), c.own)
            << c.mountPoint;
    }
}

// A helper volume needs type "fuseblk", a source given as a /dev path and user_id exactly 0; "00"
// is rejected, so the value is compared as text, not as a number.
TEST(MountInfo, HelperVolumesAreRootsFuseBlockDeviceMounts) {
    struct Case {
        const char* type;
        const char* source;
        const char* superOptions;
        bool helperVolume;
    };
    const Case cases[] = {
        {"fuseblk", "/dev/sdb1", "rw,user_id=0,group_id=0,allow_other", true},
        {"fuseblk", "/dev/sdb1", "rw,user_id=1000,group_id=1000", false},
        {"fuseblk", "/dev/sdb1", "rw,user_id=00,group_id=0", false},
        {"fuse.bindfs", "/dev/sdb1", "rw,user_id=0,group_id=0", false},
        {"fuseblk", "sdb1", "rw,user_id=0,group_id=0", false},
        {"exfat", "/dev/sdb1", "rw,user_id=0", false},
    };
    for (const Case& c : cases) {
        MountInfoEntry entry;
        entry.fileSystemType = c.type;
        entry.source = c.source;
        entry.superOptions = c.superOptions;
        EXPECT_EQ(isHelperVolume(entry), c.helperVolume)
            << c.type << " " << c.source << " " << c.superOptions;
    }
}

// No arguments or an unknown option exit with 2; a path that is not mounted exits with 1 and a
// message that starts with "umount: " and the path, which rfind from position 0 checks.
TEST(UmountStandIn, CommandLineErrorsAndUnmountedPaths) {
    std::string output;
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/umount 2>&1", &output), 2);
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/umount -x /tmp 2>&1", &output), 2);
    output.clear();
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/umount /nonexistent/x 2>&1", &output), 1);
    EXPECT_EQ(output.rfind("umount: /nonexistent/x: ", 0), 0u) << output;
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/mount extra 2>&1"), 2);
}

// The real stand-ins, the real runner and the real file manager, as root, in a mount namespace of
// this test process's own.
class RealMounts : public ::testing::Test {
  protected:
    // A non-empty reason means the private namespace could not be entered; without it, test mounts
    // would land in the host's table, so the test skips instead.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting needs root";
        }
        if (const std::string reason = enterPrivateMountNamespace(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        ASSERT_TRUE(home.isValid());
        base = home.filePath("exfat-volumes");
        ASSERT_TRUE(QDir(home.path()).mkpath("exfat-volumes"));
        ASSERT_TRUE(QDir(home.path()).mkpath("Desktop"));
    }
    // MNT_DETACH detaches even a busy mount; failures are ignored because a test may already have
    // unmounted its own.
    void TearDown() override {
        for (const std::string& mountPoint : mounted) {
            ::umount2(mountPoint.c_str(), MNT_DETACH);
        }
    }

    // encodeName gives the path in the local 8-bit encoding, so names with non-ASCII letters reach
    // mount() as bytes on disk; each target is recorded for TearDown.
    void mountTmpfs(const QString& path) {
        ASSERT_TRUE(QDir().mkpath(path));
        const std::string target = QFile::encodeName(path).toStdString();
        ASSERT_EQ(::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m"), 0);
        mounted.push_back(target);
    }

    // A fresh controller for each call; linuxBeside points the commands at the bundle directory,
    // so the real mount program produces the list.
    MountMap currentMounts() {
        Platform platform =
            fakes.with(Commands::linuxBeside(EXFATBAR_BUNDLE_DIR), &tasks, &files, &stats);
        AppDelegate controller(platform);
        return controller.currentMountsUnderBase();
    }

    ScopedHome home;
    QString base;
    std::vector<std::string> mounted;
    LinuxTaskLauncher tasks;
    PosixFileManager files;
    PosixFileSystemStats stats;
    FakePlatform fakes;
};

// The first mount point, with spaces, a quote and a non-ASCII letter, must print unchanged; in the
// second only the space before "(" is escaped, and " on " stays as is.
TEST_F(RealMounts, MountStandInPrintsPathsExactlyOrEscaped) {
    mountTmpfs(home.filePath("a b it's \u5199"));
    mountTmpfs(home.filePath("a b (c) on d"));
    std::string output;
    ASSERT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/mount", &output), 0);
    const std::string plain =
        "tmpfs on " + home.filePath("a b it's \u5199").toStdString() + " (tmpfs, rw, relatime)\n";
    EXPECT_NE(output.find(plain), std::string::npos) << output;
    const std::string awkward =
        "tmpfs on " + home.filePath("a b\\040(c) on d").toStdString() + " (tmpfs, rw, relatime)\n";
    EXPECT_NE(output.find(awkward), std::string::npos) << output;
}

TEST_F(RealMounts, OnlyAMountOfAVanishedDeviceNodeIsUnmounted) {
    // Both under the base, neither device node exists; only the first names "/dev/KEY".
    const QString ours = base + "/exfatbar-test-gone";
    ASSERT_TRUE(QDir().mkpath(ours));
    // The tmpfs gets a source naming a device node that does not exist, which is what marks it for
    // removal.
    ASSERT_EQ(::mount("/dev/exfatbar-test-gone", QFile::encodeName(ours).constData(), "tmpfs", 0,
                      "size=1m"),
              0);
    mounted.push_back(ours.toStdString());
    // Its folder name begins like the base but lies outside it, so this mount must survive while
    // the other is removed.
    const QString scratch = home.filePath("exfat-volumes-scratch");
    mountTmpfs(scratch);
    QFile kept(scratch + "/kept.txt");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("the user's");
    kept.close();
    const QString link = home.filePath("Desktop/exFAT (exfatbar-test-gone)");
    ASSERT_TRUE(QFile::link(ours, link));

    // Listing both returns only the scratch mount and, as a side effect, unmounts the vanished
    // device's mount and deletes its Desktop link; the mount point folder, the scratch mount and
    // its file stay.
    const MountMap expected = {{"tmpfs", scratch}};
    EXPECT_EQ(currentMounts(), expected);
    EXPECT_FALSE(isMountedAt(ours.toStdString()));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(ours).isDir()) << "the mount point directory stays";
    EXPECT_TRUE(isMountedAt(scratch.toStdString()));
    EXPECT_TRUE(QFileInfo::exists(scratch + "/kept.txt"));
}

TEST_F(RealMounts, ExfatVolumeUnderTheBaseIsListedWithItsFreeSpace) {
    // Each helper returns an empty reason when its tool is available, so the joined string is
    // empty only when both are.
    if (const std::string reason = loopDeviceSkipReason() + fuseExfatSkipReason();
        !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    std::string whyNot;
    auto disk = LoopDisk::attach("label: dos\\n,,7\\n", 64, &whyNot);
    ASSERT_TRUE(disk) << whyNot;
    ASSERT_EQ(runShell("/usr/sbin/mkfs.exfat " + disk->partitionDevice(1) + " >/dev/null"), 0);
    const QString identifier = QString::fromStdString(disk->partitionName(1));
    const QString mountPoint = base + "/" + identifier;
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // The single quotes keep the mount point one shell argument.
    ASSERT_EQ(runShell("/usr/sbin/mount.exfat-fuse " + disk->partitionDevice(1) + " '" +
                       mountPoint.toStdString() + "' 2>/dev/null"),
              0);
    mounted.push_back(mountPoint.toStdString());

    const MountMap expected = {{identifier, mountPoint}};
    EXPECT_EQ(currentMounts(), expected);

    // The same figures, read by another route.
    std::string figures;
    // stat -f prints block size, total blocks and blocks available; the expected text divides
    // bytes by 2^30 with one decimal, so 262144 blocks of 4096 bytes read as "1.0".
    runShell("stat -f -c '%S %b %a' '" + mountPoint.toStdString() + "'", &figures);
    double blockSize = 0, total = 0, available = 0;
    std::istringstream(figures) >> blockSize >> total >> available;
    ASSERT_GT(total, 0) << figures;
    const QString text = QString::asprintf("%.1f/%.1f GB free", available * blockSize / (1 << 30),
                                           total * blockSize / (1 << 30));
    Platform platform =
        fakes.with(Commands::linuxBeside(EXFATBAR_BUNDLE_DIR), &tasks, &files, &stats);
    AppDelegate controller(platform);
    EXPECT_EQ(controller.freeSpaceStringForMountPoint(mountPoint), text);

    ::umount2(mountPoint.toStdString().c_str(), 0);
}

// Runs twice, without and with -f: each time an unprivileged user (uid 65534) mounts a bindfs and
// the umount program, run as that same user, must release it.
TEST_F(RealMounts, UmountReleasesAUsersOwnFuseMount) {
    if (::access("/usr/bin/bindfs", X_OK) != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "bindfs or setpriv is not installed";
    }
    if (const std::string reason = fuseExfatSkipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    ASSERT_EQ(openFuseToEveryone(home.path().toStdString()), "");
    // Recording /dev/fuse makes TearDown detach whatever was mounted on it.
    mounted.push_back("/dev/fuse");

    const std::string asNobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (const char* flag : {"", "-f "}) {
        QTemporaryDir source("/tmp/exfatbar-src-XXXXXX");
        QTemporaryDir target("/tmp/exfatbar-mp-XXXXXX");
        const std::string mountPoint = target.path().toStdString();
        // Both folders are given to the unprivileged user so it can read the source and mount over
        // the target.
        ASSERT_EQ(::chown(source.path().toUtf8().constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(mountPoint.c_str(), 65534, 65534), 0);
        ASSERT_EQ(runShell(asNobody + "/usr/bin/bindfs --no-allow-other " +
                           source.path().toStdString() + " " + mountPoint + " 2>&1"),
                  0);
        mounted.push_back(mountPoint);
        ASSERT_TRUE(isMountedAt(mountPoint));

        std::string output;
        EXPECT_EQ(runShell(asNobody + EXFATBAR_BUNDLE_DIR "/libexec/umount " + flag + mountPoint +
                               " 2>&1",
                           &output),
                  0)
            << output;
        EXPECT_FALSE(isMountedAt(mountPoint)) << flag << output;
    }
}

TEST_F(RealMounts, UmountForcesOnlyAVolumeWhoseDeviceHasGone) {
    if (const std::string reason = loopDeviceSkipReason() + fuseExfatSkipReason();
        !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    std::string whyNot;
    auto disk = LoopDisk::attach("label: dos\\n,,7\\n", 64, &whyNot);
    ASSERT_TRUE(disk) << whyNot;
    const std::string device = disk->partitionDevice(1);
    ASSERT_EQ(runShell("/usr/sbin/mkfs.exfat " + device + " >/dev/null"), 0);
    const std::string mountPoint = (base + "/stick").toStdString();
    ASSERT_TRUE(QDir().mkpath(base + "/stick"));
    // The volume is mounted with the partition's real device node path.
    ASSERT_EQ(runShell("/usr/sbin/mount.exfat-fuse " + device + " " + mountPoint + " 2>&1"), 0);
    mounted.push_back(mountPoint);
    // A writer holds a file open: the plain unmount is refused.
    const int writer = ::open((mountPoint + "/open.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(writer, 0);

    // The disk is still there: forcing would abort the volume under its writer. It stays.
    std::string output;
    // With the device node still present, -f is refused with exit status 1 and the volume stays
    // writable.
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/umount -f " + mountPoint + " 2>&1", &output),
              1);
    EXPECT_NE(output.find("not forcing it: " + device + " is still attached"), std::string::npos)
        << output;
    EXPECT_TRUE(isMountedAt(mountPoint));
    EXPECT_EQ(::write(writer, "x", 1), 1) << "the volume still works";

    // The disk is pulled out (its node goes, as udev takes it away): now it is forced.
    ASSERT_EQ(::unlink(device.c_str()), 0);
    output.clear();
    // Once the node has been unlinked, the same forced unmount succeeds even though the writer
    // still holds its file.
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/umount -f " + mountPoint + " 2>&1", &output),
              0)
        << output;
    EXPECT_FALSE(isMountedAt(mountPoint)) << output;
    ::close(writer);
}

}  // namespace
