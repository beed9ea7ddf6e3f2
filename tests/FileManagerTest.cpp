/*
 * Checks that a file manager gives the same answers on the real file system and on the in-memory
 * fake, then checks behaviour only the POSIX manager has. Each contract test runs once per World.
 * A World builds the same fixture by its own means: a nested folder, a file, a link to the folder
 * and a dangling link. It then inspects the result without asking the manager under test, so the
 * manager's answers are compared against an independent view. SetUp makes a fresh world for every
 * test, so no test sees another's changes. The POSIX-only tests cover folder permissions under the
 * umask, how the home folder is found, and the desktop folder named in user-dirs.dirs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/PosixFileManager.h"
#include "tests/FakePlatform.h"
#include "tests/ScopedHome.h"

namespace {

// A file system on which a file manager's contract is checked: the real one in a scratch folder,
// or the fake's imaginary one. Names are relative to the world's own folder.
class World {
  public:
    // Link is reported for a link whether or not its target exists, so a dangling link never reads
    // as Nothing.
    enum class Kind { Nothing, File, Directory, Link };

    virtual ~World() = default;
    virtual FileManager& files() = 0;
    virtual QString path(const QString& name) const = 0;
    virtual void addFile(const QString& name) = 0;
    virtual void addDirectory(const QString& name) = 0;
    // A symbolic link at `name` whose content is the absolute path of `target`.
    virtual void addLink(const QString& name, const QString& target) = 0;
    // What stands at `name` itself, a link not followed.
    virtual Kind kindAt(const QString& name) const = 0;
    virtual QString linkTarget(const QString& name) const = 0;
};

class RealWorld : public World {
  public:
    // EXPECT rather than ASSERT: a fatal assertion's early return cannot stop construction, so a
    // failure is only recorded.
    RealWorld() { EXPECT_TRUE(scratch_.isValid()); }
    FileManager& files() override { return files_; }
    QString path(const QString& name) const override { return scratch_.filePath(name); }
    void addFile(const QString& name) override {
        QFile file(path(name));
        // Opening for writing creates the file empty; the QFile closes it when it goes out of
        // scope.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    void addDirectory(const QString& name) override {
        // mkpath makes every missing parent, so "folder/inner" creates both folders.
        ASSERT_TRUE(QDir(scratch_.path()).mkpath(name)) << name.toStdString();
    }
    void addLink(const QString& name, const QString& target) override {
        // The link's content is the absolute path of the target, and the target need not exist;
        // this is how "dangling" is made.
        ASSERT_TRUE(QFile::link(path(target), path(name))) << name.toStdString();
    }
    // isSymLink comes before exists because exists follows links: a dangling link would otherwise
    // read as Nothing.
    Kind kindAt(const QString& name) const override {
        const QFileInfo info(path(name));
        if (info.isSymLink()) {
            return Kind::Link;
        }
        if (!info.exists()) {
            return Kind::Nothing;
        }
        return info.isDir() ? Kind::Directory : Kind::File;
    }
    QString linkTarget(const QString& name) const override {
        return QFile::symLinkTarget(path(name));
    }

  private:
    QTemporaryDir scratch_;
    PosixFileManager files_;
};

class FakeWorld : public World {
  public:
    // The root folder is created first so that every path under kRoot has a parent in the fake.
    FakeWorld() { files_.addDirectory(kRoot); }
    FileManager& files() override { return files_; }
    // Plain concatenation with no normalising, so "file/below-a-file" is just a key that never
    // exists.
    QString path(const QString& name) const override { return kRoot + "/" + name; }
    void addFile(const QString& name) override { files_.addFile(path(name)); }
    void addDirectory(const QString& name) override {
        // As mkpath does: every missing folder on the way.
        QString sofar = kRoot;
        // For "folder/inner", this adds /world/folder and then /world/folder/inner, skipping any
        // that are already in items.
        for (const QString& component : name.split(u'/')) {
            sofar += "/" + component;
            if (!files_.items.contains(sofar)) {
                files_.addDirectory(sofar);
            }
        }
    }
    void addLink(const QString& name, const QString& target) override {
        files_.addLink(path(name), path(target));
    }
    Kind kindAt(const QString& name) const override {
        // Exact lookup by path string; a link is found as its own item and is not followed.
        const auto item = files_.items.constFind(path(name));
        if (item == files_.items.cend()) {
            return Kind::Nothing;
        }
        switch (item->kind) {
            case FakeFileManager::Kind::File:
                return Kind::File;
            case FakeFileManager::Kind::Directory:
                return Kind::Directory;
            case FakeFileManager::Kind::Link:
                return Kind::Link;
        }
        // Reached only if the fake holds a kind outside the three handled cases.
        return Kind::Nothing;
    }
    QString linkTarget(const QString& name) const override {
        // value() gives a default item for a missing path, so its target is empty, as
        // QFile::symLinkTarget is for a missing path or one that is not a link.
        return files_.items.value(path(name)).target;
    }

  private:
    inline static const QString kRoot = "/world";
    FakeFileManager files_;
};

// name becomes the suffix of each instantiated test name, and make builds a new world for each
// test.
struct WorldMaker {
    const char* name;
    std::function<std::unique_ptr<World>()> make;
};

// The contract of every file manager, the fake's as much as the real one's: tests of the
// controller with the fake mean something only where the two agree.
class FileManagerContract : public ::testing::TestWithParam<WorldMaker> {
  protected:
    void SetUp() override {
        world = GetParam().make();
        // The folder is made before the link to it, and "inner" leaves it non-empty, which the
        // removal test relies on. "missing" is never created, so "dangling" stays dangling.
        world->addDirectory("folder/inner");
        world->addFile("file");
        world->addLink("link-to-folder", "folder");
        world->addLink("dangling", "missing");
    }
    FileManager& files() { return world->files(); }
    QString path(const QString& name) const { return world->path(name); }

    std::unique_ptr<World> world;
};

TEST_P(FileManagerContract, ExistenceFollowsLinks) {
    struct Case {
        const char* name;
        bool exists;
        bool isDirectory;
    };
    const Case cases[] = {
        {"file", true, false},      {"folder", true, true},    {"link-to-folder", true, true},
        {"dangling", false, false}, {"missing", false, false}, {"file/below-a-file", false, false},
    };
    for (const Case& c : cases) {
        bool isDirectory = false;
        // isDirectory starts false and must stay false for absent paths, so the manager may not
        // leave it set on failure.
        EXPECT_EQ(files().fileExistsAtPath(path(c.name), isDirectory), c.exists) << c.name;
        EXPECT_EQ(isDirectory, c.isDirectory) << c.name;
        // The one-argument overload must agree with the two-argument one.
        EXPECT_EQ(files().fileExistsAtPath(path(c.name)), c.exists) << c.name;
    }
    EXPECT_FALSE(files().fileExistsAtPath(""));
}

TEST_P(FileManagerContract, SymbolicLinksAreToldApartWithoutFollowing) {
    EXPECT_TRUE(files().isSymbolicLinkAtPath(path("link-to-folder")));
    // A dangling link still counts as a link, which proves the check looks at the link itself and
    // not at its target.
    EXPECT_TRUE(files().isSymbolicLinkAtPath(path("dangling")));
    EXPECT_FALSE(files().isSymbolicLinkAtPath(path("folder")));
    EXPECT_FALSE(files().isSymbolicLinkAtPath(path("file")));
    EXPECT_FALSE(files().isSymbolicLinkAtPath(path("missing")));
}

TEST_P(FileManagerContract, DirectoriesOneLevelAtATime) {
    EXPECT_TRUE(files().createDirectoryAtPath(path("new")));
    EXPECT_EQ(world->kindAt("new"), World::Kind::Directory);
    // "a" does not exist, and the next check confirms nothing partial was left behind.
    EXPECT_FALSE(files().createDirectoryAtPath(path("a/b"))) << "no parents are made";
    EXPECT_EQ(world->kindAt("a"), World::Kind::Nothing);
    EXPECT_FALSE(files().createDirectoryAtPath(path("file"))) << "something stands there";
    EXPECT_EQ(world->kindAt("file"), World::Kind::File);
    // Creation is refused even though following the link would find nothing there.
    EXPECT_FALSE(files().createDirectoryAtPath(path("dangling"))) << "a dangling link stands there";
    EXPECT_EQ(world->kindAt("dangling"), World::Kind::Link);
}

TEST_P(FileManagerContract, LinksNeverReplaceWhatIsThere) {
    // The target is stored exactly as given and need not exist.
    EXPECT_TRUE(files().createSymbolicLinkAtPath(path("new-link"), "/some/where"));
    EXPECT_EQ(world->linkTarget("new-link"), "/some/where");
    for (const char* taken : {"file", "folder", "dangling", "link-to-folder"}) {
        const World::Kind before = world->kindAt(taken);
        EXPECT_FALSE(files().createSymbolicLinkAtPath(path(taken), "/other")) << taken;
        EXPECT_EQ(world->kindAt(taken), before) << taken;
        // For the file and the folder, linkTarget is empty; for the two links, this shows their
        // target was not rewritten.
        EXPECT_NE(world->linkTarget(taken), "/other") << taken;
    }
}

TEST_P(FileManagerContract, RemovalTakesTheLinkNotItsTarget) {
    EXPECT_TRUE(files().removeFileAtPath(path("link-to-folder")));
    EXPECT_EQ(world->kindAt("link-to-folder"), World::Kind::Nothing);
    // inner still being there proves the link was removed rather than followed.
    EXPECT_EQ(world->kindAt("folder/inner"), World::Kind::Directory);
    EXPECT_TRUE(files().removeFileAtPath(path("dangling")));
    EXPECT_EQ(world->kindAt("dangling"), World::Kind::Nothing);
    // A folder with contents is refused, while an empty one is removed, as the next line checks.
    EXPECT_FALSE(files().removeFileAtPath(path("folder"))) << "a folder with contents stays";
    EXPECT_EQ(world->kindAt("folder/inner"), World::Kind::Directory);
    EXPECT_TRUE(files().removeFileAtPath(path("folder/inner"))) << "an empty folder goes";
    EXPECT_EQ(world->kindAt("folder/inner"), World::Kind::Nothing);
    EXPECT_TRUE(files().removeFileAtPath(path("file")));
    EXPECT_FALSE(files().removeFileAtPath(path("missing")));
    EXPECT_FALSE(files().removeFileAtPath(""));
}

INSTANTIATE_TEST_SUITE_P(
    RealAndFake, FileManagerContract,
    ::testing::Values(WorldMaker{"Posix", [] { return std::make_unique<RealWorld>(); }},
                      WorldMaker{"Fake", [] { return std::make_unique<FakeWorld>(); }}),
    [](const ::testing::TestParamInfo<WorldMaker>& info) { return info.param.name; });

// The new folder should get 0777 with the umask bits cleared; for example, a mask of 022 gives
// 0755.
TEST(PosixFileManager, NewFoldersGetTheDefaultPermissions) {
    QTemporaryDir scratch;
    PosixFileManager files;
    ASSERT_TRUE(files.createDirectoryAtPath(scratch.filePath("new")));
    // umask has no read-only form: this call sets 022 and returns the old mask, and the next line
    // puts it back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(scratch.filePath("new")).constData(), &status), 0);
    // Masking with 0777 drops the file-type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0777 & ~mask);
}

TEST(PosixFileManager, HomeDirectoryIsTheUsersOwnFolderWithoutLinks) {
    QTemporaryDir scratch;
    ASSERT_TRUE(QDir(scratch.path()).mkpath("real/home"));
    ASSERT_TRUE(QFile::link(scratch.filePath("real"), scratch.filePath("link")));
    // canonicalFilePath resolves any links in the scratch path itself, so the comparison holds
    // wherever the temporary folder lives.
    const QString canonical = QFileInfo(scratch.filePath("real/home")).canonicalFilePath();
    {
        ScopedHome home(QFile::encodeName(scratch.filePath("real/home")));
        EXPECT_EQ(PosixFileManager().homeDirectory(), canonical);
    }
    {
        // Links and "//" resolved once, as the kernel lists the mount points below it.
        ScopedHome home(QFile::encodeName(scratch.path() + "//link/./home/"));
        EXPECT_EQ(PosixFileManager().homeDirectory(), canonical);
    }
    // ScopedHome restores HOME when the lambda returns, so only the result outlives the relative
    // setting.
    const QString fromDatabase = [] {
        ScopedHome none("relative");
        return PosixFileManager().homeDirectory();
    }();
    EXPECT_TRUE(fromDatabase.startsWith(u'/')) << "a relative HOME: the user database";
    {
        ScopedHome missing("/nonexistent/home");
        // A HOME that does not exist gives the same answer as a relative one.
        EXPECT_EQ(PosixFileManager().homeDirectory(), fromDatabase);
    }
    // Changing the folder's owner needs root, so this case runs only for root; a HOME owned by
    // another user is passed over.
    if (::geteuid() == 0) {
        // Someone else's folder (sudo -E hands a user's HOME to root): the user database.
        ASSERT_EQ(
            ::chown(QFile::encodeName(scratch.filePath("real/home")).constData(), 65534, 65534), 0);
        ScopedHome usersHome(QFile::encodeName(scratch.filePath("real/home")));
        EXPECT_EQ(PosixFileManager().homeDirectory(), fromDatabase);
    }
}

// The desktop folder as the user's desktop names it (XDG_DESKTOP_DIR in user-dirs.dirs): a
// Japanese desktop's ~/デスクトップ, where ~/Desktop does not exist; ~/Desktop without the file; a
// folder elsewhere as it is named. Read at every call, whether or not the folder exists.
TEST(PosixFileManager, DesktopFolderAsTheUsersDesktopNamesIt) {
    QTemporaryDir scratch;
    ASSERT_TRUE(QDir(scratch.path()).mkpath("home/.config"));
    // Canonical, so that $HOME in user-dirs.dirs expands to the same string the test expects.
    const QString home = QFileInfo(scratch.filePath("home")).canonicalFilePath();
    ScopedHome scopedHome(QFile::encodeName(home));
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset, the config folder is home/.config, which is where each case
    // writes.
    qunsetenv("XDG_CONFIG_HOME");
    struct Case {
        const char* what;
        QByteArray userDirs;
        QString desktop;
    };
    const Case cases[] = {
        {"no user-dirs.dirs", QByteArray(), home + "/Desktop"},
        {"a Japanese desktop",
         "XDG_DOWNLOAD_DIR=\"$HOME/ダウンロード\"\nXDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n",
         home + QString::fromUtf8("/デスクトップ")},
        {"a folder elsewhere", "XDG_DESKTOP_DIR=\"/srv/desks/me\"\n", "/srv/desks/me"},
        {"the home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", home},
    };
    PosixFileManager files;
    for (const Case& c : cases) {
        // The file is removed before each case so that one case's file never leaks into the next.
        QFile::remove(home + "/.config/user-dirs.dirs");
        // isNull tells the no-file case apart from a file that is written but empty.
        if (!c.userDirs.isNull()) {
            QFile file(home + "/.config/user-dirs.dirs");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.userDirs);
        }
        EXPECT_EQ(files.desktopDirectory(), c.desktop) << c.what;
    }
    // The variable is put back only if it was set before; otherwise it stays unset.
    if (!savedConfig.isNull()) {
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
}

}  // namespace
