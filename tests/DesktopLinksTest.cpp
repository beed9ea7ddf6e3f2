/*
 * Tests the desktop link AppDelegate keeps for a volume. Its path is "exFAT (IDENTIFIER)" in the
 * platform's desktop folder, and working it out touches no files. With the fake files, removal
 * only checks whether something exists there. With the real PosixFileManager in a temporary home,
 * removal deletes only a symbolic link that resolves. The target, a dangling link, and a user's
 * own folder or file of that name all stay.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

#include "app/AppDelegate.h"
#include "platform/posix/PosixFileManager.h"
#include "tests/FakePlatform.h"
#include "tests/ScopedHome.h"

namespace {

TEST(DesktopLinkPath, NamedAfterTheIdentifier) {
    struct Case {
        QString home;
        QString identifier;
        QString path;
    };
    // An empty identifier still gives "exFAT ()". A home of "/" gives "/Desktop", with no doubled
    // slash.
    const Case cases[] = {
        {"/Users/me", "disk2s1", "/Users/me/Desktop/exFAT (disk2s1)"},
        {"/Users/me", "", "/Users/me/Desktop/exFAT ()"},
        {"/", "sdb1", "/Desktop/exFAT (sdb1)"},
    };
    for (const Case& c : cases) {
        FakePlatform fakes;
        fakes.files.home = c.home;
        AppDelegate controller(fakes.platform);
        // The calls made while constructing are cleared, so only those for the path itself are
        // counted.
        fakes.files.calls.clear();
        EXPECT_EQ(controller.desktopLinkPathForIdentifier(c.identifier), c.path);
        EXPECT_TRUE(fakes.files.calls.isEmpty()) << "the path needs no file-system access";
    }
    // In the desktop folder the platform names, under the same name.
    FakePlatform fakes;
    // When the platform names a desktop folder, it is used instead of the home's Desktop.
    fakes.files.desktop = QString::fromUtf8("/home/me/デスクトップ");
    AppDelegate controller(fakes.platform);
    EXPECT_EQ(controller.desktopLinkPathForIdentifier("sdb1"),
              QString::fromUtf8("/home/me/デスクトップ/exFAT (sdb1)"));
}

TEST(DesktopLinkRemoval, NothingThereMeansNoDeletion) {
    FakePlatform fakes;
    AppDelegate controller(fakes.platform);
    fakes.files.calls.clear();
    controller.removeDesktopLinkForIdentifier("disk2s1");
    // The fake's home is /Users/u. Only an existence check is made, with no removal.
    EXPECT_EQ(fakes.files.calls, QStringList{"exists /Users/u/Desktop/exFAT (disk2s1)"});
}

// The real file manager in a temporary home.
class DesktopLinksOnDisk : public ::testing::Test {
  protected:
    // The home holds a Desktop folder and exfat-volumes/disk2s1, which serves as a link target.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath("Desktop"));
        ASSERT_TRUE(QDir(home.path()).mkpath("exfat-volumes/disk2s1"));
        link = home.filePath("Desktop/exFAT (disk2s1)");
    }
    void remove() {
        PosixFileManager files;
        // Real file operations are used, with no task launcher.
        Platform platform = fakes.with(Commands::macOS(), nullptr, &files);
        AppDelegate controller(platform);
        controller.removeDesktopLinkForIdentifier("disk2s1");
    }
    static bool isItemAt(const QString& path) {
        // isSymLink catches a dangling link, which QFileInfo::exists misses because exists follows
        // the link.
        return QFileInfo(path).isSymLink() || QFileInfo::exists(path);
    }

    ScopedHome home;
    QString link;
    FakePlatform fakes;
};

TEST_F(DesktopLinksOnDisk, LiveLinkGoesAndItsTargetStays) {
    const QString target = home.filePath("exfat-volumes/disk2s1");
    QFile file(target + "/kept.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(target, link));

    remove();
    EXPECT_FALSE(isItemAt(link));
    EXPECT_TRUE(QFileInfo::exists(target + "/kept.txt"));
}

TEST_F(DesktopLinksOnDisk, RemovalGoesByNameWhateverTheLinkHolds) {
    // The link points at the home itself, outside exfat-volumes, and is still removed. The home's
    // Desktop remains.
    ASSERT_TRUE(QFile::link(home.path(), link));
    remove();
    EXPECT_FALSE(isItemAt(link));
    EXPECT_TRUE(QFileInfo::exists(home.filePath("Desktop")));
}

TEST_F(DesktopLinksOnDisk, DanglingLinkStays) {
    // The link's target does not exist, so the link is left in place.
    ASSERT_TRUE(QFile::link(home.filePath("exfat-volumes/gone"), link));
    remove();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(DesktopLinksOnDisk, UsersOwnFolderAndFileBearingTheNameStay) {
    ASSERT_TRUE(QDir(home.path()).mkpath("Desktop/exFAT (disk2s1)"));
    QFile inside(link + "/thesis.txt");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("years of work");
    inside.close();
    remove();
    EXPECT_TRUE(QFileInfo::exists(link + "/thesis.txt"));

    // The folder is cleared away so that a plain file of the same name can be tested next.
    ASSERT_TRUE(QDir(link).removeRecursively());
    QFile file(link);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes");
    file.close();
    remove();
    EXPECT_TRUE(QFileInfo(link).isFile());
}

}  // namespace
