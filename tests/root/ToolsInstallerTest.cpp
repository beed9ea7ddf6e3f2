/*
 * Checks, as root and for real, that AppDelegate::ensureCLIToolsInstalled puts the assembled tools
 * folder into /usr/local/sbin. SetUp skips unless the process is root and has its own mount
 * namespace, then mounts a scratch tmpfs over the folder, so installs never reach the host's real
 * one; TearDown detaches it again. Each test sets the fake bundle path through ensureWithBundleAt
 * and then looks at what landed in the folder and at the alerts the fakes recorded. The tests
 * cover a full install, a stop on a missing tool, and links planted beforehand.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <string>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "platform/linux/LinuxAuthorization.h"
#include "platform/linux/LinuxTaskLauncher.h"
#include "platform/posix/PosixFileManager.h"
#include "tests/FakePlatform.h"
#include "tests/LoopDisk.h"
#include "tests/ScopedHome.h"

// The mount.exfat link is made only after the tools are copied, so whether it is a symlink shows
// how far the install got.
const QString kMarker = "/usr/local/sbin/mount.exfat";

namespace {

// As root, for real: the assembled tools folder installed into a scratch file system mounted
// over /usr/local/sbin in this process's own mount namespace.
class RealInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "installing into /usr/local/sbin needs root";
        }
        // A non-empty string is the reason no private namespace could be entered. This must come
        // before the mount, or the tmpfs would cover /usr/local/sbin for the whole host.
        if (const std::string reason = enterPrivateMountNamespace(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // An existing folder is fine; any other mkdir error fails the test before anything is
        // mounted.
        ASSERT_EQ(::mkdir("/usr/local/sbin", 0755) == 0 || errno == EEXIST, true);
        ASSERT_EQ(::mount("tmpfs", "/usr/local/sbin", "tmpfs", 0, "size=64m"), 0);
    }
    // MNT_DETACH lets the unmount go through even while something still holds the tmpfs; the
    // result is not checked.
    void TearDown() override { ::umount2("/usr/local/sbin", MNT_DETACH); }

    // Returns what the controller returns; any alert it raises is kept in fakes.alerts for the
    // test to inspect.
    bool ensureWithBundleAt(const QString& bundlePath) {
        fakes.bundle.path = bundlePath;
        Platform platform = fakes.with(Commands::macOS(), nullptr, &files, nullptr, &authorization);
        AppDelegate controller(platform);
        return controller.ensureCLIToolsInstalled();
    }

    // Declared before authorization, which takes a reference to it, so it is constructed first.
    LinuxTaskLauncher tasks;
    // Root already: the right is there without asking and the shell runs directly.
    LinuxAuthorization authorization{tasks, [] { return true; }, "/nonexistent/helper"};
    PosixFileManager files;
    FakePlatform fakes;
    ScopedHome home;
};

TEST_F(RealInstall, AssembledToolsFolderIsInstalled) {
    ASSERT_TRUE(ensureWithBundleAt(EXFATBAR_BUNDLE_DIR));
    EXPECT_TRUE(fakes.alerts.shown.isEmpty());

    for (const char* tool :
         {"mount.exfat-fuse", "exfatfsck", "mkexfatfs", "exfatlabel", "dumpexfat", "exfatattrib"}) {
        struct stat status {};
        ASSERT_EQ(::lstat((std::string("/usr/local/sbin/") + tool).c_str(), &status), 0) << tool;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << tool;
        // Masking with 07777 also catches setuid, setgid or sticky bits: the mode must be exactly
        // 0755.
        EXPECT_EQ(status.st_mode & 07777, 0755u) << tool;
    }
    for (const auto& [link, target] :
         {std::pair{"mount.exfat", "mount.exfat-fuse"}, std::pair{"fsck.exfat", "exfatfsck"},
          std::pair{"mkfs.exfat", "mkexfatfs"}}) {
        // The buffer is zeroed and readlink may fill at most 255 bytes, so the target always ends
        // in a zero that readlink itself does not write.
        char content[256] = {};
        ASSERT_GT(::readlink((std::string("/usr/local/sbin/") + link).c_str(), content,
                             sizeof content - 1),
                  0)
            << link;
        // An exact match with the bare name fails for any absolute target.
        EXPECT_STREQ(content, target) << link << " is relative";
    }
    std::string version;
    // Runs the installed link itself, so this passes only if the link resolves to a working
    // mount.exfat-fuse.
    runShell("/usr/local/sbin/mount.exfat -V 2>&1", &version);
    EXPECT_NE(version.find("FUSE exfat"), std::string::npos) << version;
}

TEST_F(RealInstall, MissingToolStopsTheScriptAndTheUserIsTold) {
    QTemporaryDir shipped;
    ASSERT_TRUE(QDir(shipped.path()).mkpath("exFAT.app"));
    ASSERT_TRUE(QDir(shipped.path()).mkpath("bin"));
    // exfatattrib is left out on purpose: that is the tool the install must stumble on.
    for (const char* tool :
         {"mount.exfat-fuse", "exfatfsck", "mkexfatfs", "exfatlabel", "dumpexfat"}) {
        ASSERT_TRUE(QFile::copy(QString(EXFATBAR_TOOLS_DIR "/") + tool,
                                shipped.filePath(QString("bin/") + tool)));
    }
    // The bundle is exFAT.app, and bin sits beside it, which is where the tools are looked for.
    EXPECT_FALSE(ensureWithBundleAt(shipped.filePath("exFAT.app")));
    ASSERT_EQ(fakes.alerts.shown.size(), 1);
    EXPECT_EQ(fakes.alerts.shown[0].messageText, "Couldn't install the command line tools");
    // The alert's detail names the bin folder the tools were taken from.
    EXPECT_EQ(fakes.alerts.shown[0].informativeText, shipped.filePath("bin"));
    EXPECT_FALSE(QFileInfo(kMarker).isSymLink()) << "set -e stopped the script before its links";
}

// Links planted where the tools go, by someone who may write there: root's file and folder they
// lead to stay as they were, and the tools stand in their place.
TEST_F(RealInstall, PlantedLinksAreReplacedNeverWrittenThrough) {
    QTemporaryDir roots;
    const QString secret = roots.filePath("secret");
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root's own");
    }
    // A distinct 0600 mode makes any chmod through the planted link show up.
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString folder = roots.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(secret, "/usr/local/sbin/mount.exfat-fuse"));
    ASSERT_TRUE(QFile::link(folder, "/usr/local/sbin/fsck.exfat"));
    ASSERT_TRUE(QFile::link(folder, "/usr/local/sbin/mkfs.exfat"));

    ASSERT_TRUE(ensureWithBundleAt(EXFATBAR_BUNDLE_DIR));
    QFile kept(secret);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "root's own");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // An empty folder shows nothing was copied or linked into it through fsck.exfat or mkfs.exfat.
    EXPECT_TRUE(QDir(folder).isEmpty());
    // lstat inspects the entry itself, so a link still pointing at the secret would fail S_ISREG.
    ASSERT_EQ(::lstat("/usr/local/sbin/mount.exfat-fuse", &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // QFile::symLinkTarget gives the absolute path, so the relative link to exfatfsck reads back
    // as a full path here.
    EXPECT_EQ(QFile::symLinkTarget("/usr/local/sbin/fsck.exfat"), "/usr/local/sbin/exfatfsck");
    EXPECT_EQ(QFile::symLinkTarget("/usr/local/sbin/mkfs.exfat"), "/usr/local/sbin/mkexfatfs");
}

}  // namespace
