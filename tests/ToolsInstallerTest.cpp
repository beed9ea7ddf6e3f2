/*
 * Tests how AppDelegate checks for and installs the exFAT command line tools, using a fake
 * platform, and runs the install script it generates in a real shell. The table test drives
 * ensureCLIToolsInstalled through combinations of marker state, tools folder and authorization
 * results. It then compares the recorded authorization calls, bundle lookups and alerts. Further
 * tests fix the Japanese alert texts, where the tools folder sits relative to the bundle, and the
 * exact script text. The last two run the script under /bin/sh, once with links already planted at
 * its destinations and once with folder names full of quotes and shell syntax.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

namespace {

// Installing is needed only when this link does not resolve to a file; a link whose target is
// missing counts as absent, as the dangling case shows.
const QString kMarker = "/usr/local/sbin/mount.exfat";
// The parent of the bundle path /Applications/exFAT.app that the table test sets, with bin
// appended.
const QString kBinDir = "/Applications/bin";
// These are the records the fake authorization logs, compared whole and in order: create, then
// execute, reads, close and free.
const QString kCreate = "create system.privilege.admin (value 0/null, flags 0) flags 19";
const QString kFree = "free 42 flags 0";

// The permission bits of the file at `path`, links followed.
unsigned modeOf(const QString& path) {
    struct stat status {};
    // Masking with 07777 keeps the setuid, setgid, sticky and rwx bits and drops the file type; a
    // failed stat gives 0, which matches no expected mode.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// This is the execute record the fake logs when the script for binDir runs under /bin/sh -c, so
// the expected calls follow the script text character for character.
QString executeLine(const QString& binDir) {
    return "execute 42 /bin/sh 0 -c " + AppDelegate::installScriptForBinDir(binDir);
}

// Each case sets up files and fake statuses, then checks the return value, the authorization
// calls, whether the bundle was asked for its path, and the single alert if any.
TEST(ToolsInstaller, Outcomes) {
    enum class Marker { Present, Absent, Dangling };
    enum class Folder { Missing, RegularFile, Directory };
    struct Case {
        const char* name;
        Marker marker;
        Folder folder;
        // These are the statuses the fake returns from creating the right and from executing the
        // script.
        std::int32_t createStatus;
        std::int32_t executeStatus;
        // When true, the fake's execute callback creates the fuse binary and the marker link, so
        // success is decided by the files after the run and not by the statuses.
        bool scriptMakesMarker;
        bool result;
        QString alert;  // empty: none
        QStringList authorization;
    };
    // This is the full sequence when the script is executed: a read of 5 bytes and then a read of
    // 0 drain the output before close and free.
    const QStringList installed = {
        kCreate, executeLine(kBinDir), "read 256 -> 5", "read 256 -> 0", "close", kFree};
    // Traced: "marker present" returns true with no calls at all; "refused or cancelled" stops
    // after create and shows no alert; "shell not started" still logs the reads and close but
    // returns false silently, because no marker appears.
    const Case cases[] = {
        {"marker present", Marker::Present, Folder::Missing, 0, 0, false, true, "", {}},
        {"no tools folder",
         Marker::Absent,
         Folder::Missing,
         0,
         0,
         false,
         false,
         "exFAT command line tools not found",
         {}},
        {"tools folder is a file",
         Marker::Absent,
         Folder::RegularFile,
         0,
         0,
         false,
         false,
         "exFAT command line tools not found",
         {}},
        {"right refused or cancelled",
         Marker::Absent,
         Folder::Directory,
         errAuthorizationCanceled,
         0,
         false,
         false,
         "",
         {kCreate}},
        {"installed", Marker::Absent, Folder::Directory, 0, 0, true, true, "", installed},
        {"dangling marker counts as absent", Marker::Dangling, Folder::Directory, 0, 0, true, true,
         "", installed},
        {"script stopped before the marker", Marker::Absent, Folder::Directory, 0, 0, false, false,
         "Couldn't install the command line tools", installed},
        {"shell not started: drained all the same, no alert", Marker::Absent, Folder::Directory, 0,
         errAuthorizationToolExecuteFailure, false, false, "", installed},
    };
    // A fresh FakePlatform for each case keeps files, calls and alerts from carrying over between
    // cases.
    for (const Case& c : cases) {
        FakePlatform fakes;
        fakes.bundle.path = "/Applications/exFAT.app";
        // A present marker is a link to an existing file; a dangling marker is the same link with
        // no file behind it.
        if (c.marker == Marker::Present) {
            fakes.files.addLink(kMarker, "/usr/local/sbin/mount.exfat-fuse");
            fakes.files.addFile("/usr/local/sbin/mount.exfat-fuse");
        } else if (c.marker == Marker::Dangling) {
            fakes.files.addLink(kMarker, "/usr/local/sbin/mount.exfat-fuse");
        }
        if (c.folder == Folder::RegularFile) {
            fakes.files.addFile(kBinDir);
        } else if (c.folder == Folder::Directory) {
            fakes.files.addDirectory(kBinDir);
        }
        fakes.authorization.createStatus = c.createStatus;
        fakes.authorization.executeStatus = c.executeStatus;
        if (c.scriptMakesMarker) {
            // The callback captures this iteration's fakes by reference and adds the target file
            // before the link.
            fakes.authorization.onExecute = [&fakes] {
                fakes.files.addFile("/usr/local/sbin/mount.exfat-fuse");
                fakes.files.addLink(kMarker, "/usr/local/sbin/mount.exfat-fuse");
            };
        }
        AppDelegate controller(fakes.platform);

        EXPECT_EQ(controller.ensureCLIToolsInstalled(), c.result) << c.name;
        EXPECT_EQ(fakes.authorization.calls, c.authorization) << c.name;
        EXPECT_EQ(fakes.bundle.calls.isEmpty(), c.marker == Marker::Present)
            << c.name << ": the tools folder is computed only when the marker is missing";
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(fakes.alerts.shown.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(fakes.alerts.shown.size(), 1) << c.name;
            // The alert is compared whole: the message, a single OK button, two empty strings, and
            // the tools folder as the last field.
            EXPECT_EQ(fakes.alerts.shown[0], (Alert{c.alert, "OK", "", "", kBinDir})) << c.name;
        }
    }
}

// With ja-JP as the only language, both failures show translated text while the button stays the
// literal OK. Without a folder the first message appears; with an empty folder and no onExecute
// the marker never appears, so the second one does.
TEST(ToolsInstaller, JapaneseMessagesKeepTheOkButton) {
    struct Case {
        bool folderExists;
        QString message;
    };
    const Case cases[] = {
        {false, QString::fromUtf8("コマンドラインツールが見つかりません")},
        {true, QString::fromUtf8("コマンドラインツールをインストールできませんでした")},
    };
    for (const Case& c : cases) {
        FakePlatform fakes;
        fakes.languages.languages = {"ja-JP"};
        if (c.folderExists) {
            fakes.files.addDirectory(kBinDir);
        }
        AppDelegate controller(fakes.platform);
        EXPECT_FALSE(controller.ensureCLIToolsInstalled());
        ASSERT_EQ(fakes.alerts.shown.size(), 1);
        EXPECT_EQ(fakes.alerts.shown[0], (Alert{c.message, "OK", "", "", kBinDir}));
    }
}

// siblingBinDir puts bin in the bundle's parent folder: /Volumes/Stick/App.app gives
// /Volumes/Stick/bin, and a bundle at the root gives /bin.
TEST(ToolsInstaller, ToolsFolderLiesBesideTheBundle) {
    struct Case {
        QString bundle;
        QString binDir;
    };
    const Case cases[] = {
        {"/Volumes/Stick/App.app", "/Volumes/Stick/bin"},
        {"/opt/exfatbar/exfatbar.app", "/opt/exfatbar/bin"},
        {"/App.app", "/bin"},
    };
    for (const Case& c : cases) {
        FakePlatform fakes;
        fakes.bundle.path = c.bundle;
        AppDelegate controller(fakes.platform);
        EXPECT_EQ(controller.siblingBinDir(), c.binDir);
    }
}

// This pins the script text for a plain folder: a strict start with set -e, umask 022 and a mktemp
// staging folder removed by an EXIT trap. Each tool is named quoted in the source folder and
// unquoted in the staging folder.
TEST(InstallScript, TextForAPlainFolder) {
    const QString script = AppDelegate::installScriptForBinDir("/T");
    EXPECT_TRUE(
        script.startsWith("set -e; umask 022; mkdir -p /usr/local/sbin; "
                          "staged=$(mktemp -d); trap 'rm -rf \"$staged\"' EXIT; "
                          "install -m 755 '/T/mount.exfat-fuse' "));
    // There are six occurrences, one quoted source path per tool, so the folder appears nowhere
    // else in the script.
    EXPECT_EQ(script.count("/T"), 6);
    for (const char* tool :
         {"mount.exfat-fuse", "exfatfsck", "mkexfatfs", "exfatlabel", "dumpexfat", "exfatattrib"}) {
        EXPECT_TRUE(script.contains(QString("'/T/%1'").arg(tool))) << tool;
        EXPECT_TRUE(script.contains(QString(" \"$staged\"/%1 ").arg(tool))) << tool;
    }
    // Nothing in /usr/local/sbin is changed by its name after it is made: the mode is given in
    // root's own staging folder.
    EXPECT_FALSE(script.contains("chmod"));
    // Staged copies move into the destination named as a folder with a trailing slash.
    EXPECT_TRUE(script.contains("\"$staged\"/exfatattrib /usr/local/sbin/; "));
    // ln -sfT makes a relative link and treats an existing destination as something to replace,
    // never as a folder to put the link into.
    EXPECT_TRUE(script.contains("; ln -sfT mount.exfat-fuse /usr/local/sbin/mount.exfat;"));
    EXPECT_TRUE(script.contains("; ln -sfT exfatfsck /usr/local/sbin/fsck.exfat;"));
    EXPECT_TRUE(script.endsWith("; ln -sfT mkexfatfs /usr/local/sbin/mkfs.exfat"));
    // The script must be a single line, since it is passed as one argument after -c.
    EXPECT_FALSE(script.contains(u'\n'));
}

// Whoever may write where the tools go can plant links there, to a file of root's or to a folder:
// the script replaces what stands at each of its destinations and never writes through it.
TEST(InstallScript, PlantedLinksAreReplacedNeverWrittenThrough) {
    QTemporaryDir scratch;
    const QString binDir = scratch.filePath("tools");
    ASSERT_TRUE(QDir().mkpath(binDir));
    for (const char* tool :
         {"mount.exfat-fuse", "exfatfsck", "mkexfatfs", "exfatlabel", "dumpexfat", "exfatattrib"}) {
        QFile file(binDir + "/" + tool);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tool);
        file.close();
        // Whatever mode a tool has in the tools folder, it is installed 755.
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // This file stands for data owned by root: its content and its 0600 mode are checked after the
    // run to show nothing was written through the links.
    const QString precious = scratch.filePath("secret");
    {
        QFile file(precious);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root's own");
    }
    ASSERT_TRUE(QFile::setPermissions(precious, QFile::ReadOwner | QFile::WriteOwner));
    const QString folder = scratch.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString prefix = scratch.filePath("sbin");
    ASSERT_TRUE(QDir().mkpath(prefix));
    // Two tool destinations link to the file and three link names link to the folder, so both
    // kinds of planted link are tried.
    ASSERT_TRUE(QFile::link(precious, prefix + "/mount.exfat-fuse"));
    ASSERT_TRUE(QFile::link(precious, prefix + "/exfatattrib"));
    ASSERT_TRUE(QFile::link(folder, prefix + "/fsck.exfat"));
    ASSERT_TRUE(QFile::link(folder, prefix + "/mkfs.exfat"));
    ASSERT_TRUE(QFile::link(folder, prefix + "/mount.exfat"));

    // Redirecting /usr/local/sbin into scratch lets the test run the real script text without
    // privileges.
    const QString script =
        AppDelegate::installScriptForBinDir(binDir).replace("/usr/local/sbin", prefix);
    const QString staging = scratch.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(staging));
    std::string output;
    // The outer umask 077 shows that the script's own umask sets the modes, and TMPDIR sends
    // mktemp into staging so its removal can be checked. Each single quote becomes '\'' so the
    // script survives as one -c argument.
    ASSERT_EQ(runShell("umask 077; TMPDIR='" + staging.toStdString() + "' /bin/sh -c '" +
                           QString(script).replace("'", "'\\''").toStdString() + "' 2>&1",
                       &output),
              0)
        << output;
    EXPECT_TRUE(QDir(staging).isEmpty()) << "the staging folder went";

    QFile secret(precious);
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), "root's own");
    // The mode is still 0600, so install replaced the link instead of changing the file behind it.
    EXPECT_EQ(modeOf(precious), 0600u);
    EXPECT_TRUE(QDir(folder).isEmpty()) << "nothing was made inside the linked folder";
    for (const char* tool : {"mount.exfat-fuse", "exfatattrib"}) {
        const QFileInfo copy(prefix + "/" + tool);
        EXPECT_FALSE(copy.isSymLink()) << tool;
        EXPECT_EQ(modeOf(copy.filePath()), 0755u) << tool;
        QFile content(copy.filePath());
        ASSERT_TRUE(content.open(QIODevice::ReadOnly)) << tool;
        EXPECT_EQ(content.readAll(), tool);
    }
    for (const auto& [link, target] :
         {std::pair{"mount.exfat", "mount.exfat-fuse"}, std::pair{"fsck.exfat", "exfatfsck"},
          std::pair{"mkfs.exfat", "mkexfatfs"}}) {
        // symLinkTarget resolves the relative link against prefix, which gives the absolute path
        // of the tool.
        EXPECT_EQ(QFileInfo(prefix + "/" + link).symLinkTarget(), prefix + "/" + target) << link;
    }

    // A folder where a link goes is no link to replace: the script stops there.
    ASSERT_TRUE(QFile::remove(prefix + "/mount.exfat"));
    ASSERT_TRUE(QDir().mkpath(prefix + "/mount.exfat"));
    // Here ln -sfT cannot replace a directory, and set -e turns that failure into a non-zero exit;
    // TMPDIR is not redirected for this run.
    EXPECT_NE(runShell("/bin/sh -c '" + QString(script).replace("'", "'\\''").toStdString() +
                       "' 2>/dev/null"),
              0);
    // The link was not placed inside the directory either.
    EXPECT_TRUE(QDir(prefix + "/mount.exfat").isEmpty());
}

// The shell runs the script for awkward folder names, its target moved into a scratch prefix:
// the copies come from exactly that folder and nothing in the name runs.
TEST(InstallScript, ShellSeesTheExactFolder) {
    // The names mix spaces, lone quotes, printf- and Qt-style placeholders, command substitution,
    // backslashes, backticks and non-ASCII text.
    const QStringList names = {
        "with space", "it's",           "a'; touch PWNED; echo '",  "'",
        "%@ and %1",  "$(touch PWNED)", "back\\slash`touch PWNED`", QString::fromUtf8("写真 'x'"),
    };
    for (const QString& name : names) {
        QTemporaryDir scratch;
        const QString binDir = scratch.filePath("tools/" + name);
        ASSERT_TRUE(QDir().mkpath(binDir)) << name;
        for (const char* tool : {"mount.exfat-fuse", "exfatfsck", "mkexfatfs", "exfatlabel",
                                 "dumpexfat", "exfatattrib"}) {
            QFile file(binDir + "/" + tool);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(tool);
        }
        const QString prefix = scratch.filePath("prefix/sbin");
        const QString script =
            AppDelegate::installScriptForBinDir(binDir).replace("/usr/local/sbin", prefix);
        std::string output;
        // The script is run from a file rather than through -c, so no extra layer of quoting is
        // added around it.
        QFile shellScript(scratch.filePath("run.sh"));
        ASSERT_TRUE(shellScript.open(QIODevice::WriteOnly));
        shellScript.write(script.toUtf8());
        shellScript.close();
        const int status =
            runShell("cd '" + scratch.path().toStdString() + "' && /bin/sh run.sh 2>&1", &output);
        EXPECT_EQ(status, 0) << name << ": " << output;
        QFile copied(prefix + "/exfatattrib");
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(copied.readAll(), "exfatattrib") << name;
        EXPECT_EQ(QFile::symLinkTarget(prefix + "/mount.exfat"), prefix + "/mount.exfat-fuse")
            << name;
        EXPECT_FALSE(QFileInfo::exists(scratch.filePath("PWNED"))) << name;
    }
}

}  // namespace
