/*
 * Tests the scan that lists the processes holding a mount, first against a fake proc tree built in
 * a temporary folder, then against real children forked onto /dev/shm. The first fixture writes
 * comm, fdinfo and maps files into that tree and hands its path to findMountHolders, so matching
 * on mnt_id lines, and on device numbers with a nonzero inode in maps, is checked without real
 * processes. describeHolders turns a result into one line, showing up to a given count of names
 * and summing the rest as "and N more". The live fixture finds its mount through its own fdinfo,
 * forks children that each take one kind of hold and report through a pipe, and kills them all in
 * TearDown.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "standins/MountHolders.h"

namespace {

// A /proc of the test's own: each process a folder with the files the scan reads.
class MountHoldersFixture : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(proc.isValid()); }
    // Creates any missing parent folders under the fake root first, so a single call such as
    // write("812/fdinfo/17", ...) also makes the process folder and its fdinfo folder; a failed
    // assert only leaves this helper, not the test.
    void write(const QString& path, const QByteArray& text) {
        ASSERT_TRUE(QDir(proc.path()).mkpath(QFileInfo(proc.path() + "/" + path).path()));
        QFile file(proc.path() + "/" + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Points the scan at the temporary tree; the live test instead calls findMountHolders with the
    // mount alone.
    std::vector<MountHolder> holders(const MountInfoEntry& mount) {
        return findMountHolders(mount, proc.path().toStdString());
    }
    QTemporaryDir proc;
};

// Only the id and the major:minor device vary between calls; the mount point is the same for every
// mount built here.
MountInfoEntry mountWithId(const std::string& id, const std::string& majorMinor) {
    MountInfoEntry mount;
    mount.mountId = id;
    mount.majorMinor = majorMinor;
    mount.mountPoint = "/home/me/exfat-volumes/sdb1";
    return mount;
}

TEST_F(MountHoldersFixture, OpenFilesAndMappingsOfTheMountAndNothingElse) {
    // An open file of mount 77, found among other descriptors.
    write("812/comm", "vlc\n");
    // Descriptor 0 is on mount 25, so process 812 is counted only through descriptor 17.
    write("812/fdinfo/0", "pos:\t0\nflags:\t02\nmnt_id:\t25\nino:\t4\n");
    write("812/fdinfo/17", "pos:\t4096\nflags:\t0100000\nmnt_id:\t77\nino:\t12\n");
    // Another mount whose id begins with the same digits.
    write("813/comm", "other\n");
    // mnt_id 770 must not match "77": a prefix comparison would wrongly count process 813.
    write("813/fdinfo/3", "pos:\t0\nflags:\t02\nmnt_id:\t770\n");
    // A mapped file of the mount's device (0:47 is 00:2f in the maps' hexadecimal).
    write("4711/comm", "bash\n");
    // Process 4711 has no fdinfo, so it is found only through the second maps line, whose device
    // field and nonzero inode match; the first line is on another device.
    write("4711/maps",
          "55d0c8a00000-55d0c8a2e000 r--p 00000000 fe:01 1835210                    /usr/bin/bash\n"
          "7f1e2a000000-7f1e2a001000 r--p 00000000 00:2f 5                          "
          "/home/me/exfat-volumes/sdb1/lib.so\n");
    // An anonymous mapping (inode 0) on a device with the same numbers is no file of the mount.
    write("900/comm", "anon\n");
    write("900/maps", "7f1e2a000000-7f1e2a001000 rw-s 00000000 00:2f 0     /dev/zero (deleted)\n");
    // Not processes.
    write("self/fdinfo/3", "mnt_id:\t77\n");
    write("net/fdinfo/3", "mnt_id:\t77\n");
    // A holder whose name is not text.
    write("99/comm", "evil\n (pid 1)\xff\n");
    write("99/fdinfo/4", "mnt_id:\t77\n");

    const std::vector<MountHolder> found = holders(mountWithId("77", "0:47"));
    // Process 813 and the anonymous mapping of 900 are left out; the three holders come in
    // ascending pid order, not the text order of folder names, in which 99 would come last.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].pid, 99);
    EXPECT_EQ(found[0].name, "evil\\012\\040(pid 1)\\377");
    EXPECT_EQ(found[1].pid, 812);
    EXPECT_EQ(found[1].name, "vlc");
    EXPECT_EQ(found[2].pid, 4711);
    EXPECT_EQ(found[2].name, "bash");
    // Three names fit under the default limit, so all are shown, joined by ", ".
    EXPECT_EQ(describeHolders(found),
              "held by: evil\\012\\040(pid 1)\\377 (pid 99), vlc (pid 812), bash (pid 4711)");

    // Mount 78 on 0:48 matches no descriptor and no mapping.
    EXPECT_TRUE(holders(mountWithId("78", "0:48")).empty());
    // A mount without an id matches nothing, not every descriptor without one.
    EXPECT_TRUE(holders(mountWithId("", "")).empty());
    // A proc root that cannot be read gives an empty list rather than an error.
    EXPECT_TRUE(findMountHolders(mountWithId("77", "0:47"), "/nonexistent/proc").empty());
}

// An empty list gives an empty string, not a bare "held by:"; with a limit of 2 and three holders,
// two are named and the third is counted as "and 1 more".
TEST(MountHolders, Description) {
    struct Case {
        std::vector<MountHolder> holders;
        size_t shown;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, 8, ""},
        {{{815, "vlc"}}, 8, "held by: vlc (pid 815)"},
        {{{1, "a"}, {2, "b"}, {3, "c"}}, 2, "held by: a (pid 1), b (pid 2) and 1 more"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeHolders(c.holders, c.shown), c.text);
    }
}

// Real processes on a real mount of their own: /dev/shm, a file system of its own on Linux.
class MountHoldersLive : public ::testing::Test {
  protected:
    // The test needs the scratch folder on a mount distinct from the root's, so it skips when the
    // id cannot be read or both ids are equal.
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        mount = mountOf(scratch.path().toStdString());
        const MountInfoEntry root = mountOf("/");
        if (mount.mountId.empty() || mount.mountId == root.mountId) {
            GTEST_SKIP() << "/dev/shm is not a mount of its own here";
        }
    }
    // Each child waits in pause forever, so it is killed here and reaped with waitpid, which keeps
    // it from lingering as a zombie while the test binary runs on.
    void TearDown() override {
        for (pid_t child : children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    // Opens the path with O_PATH, reads mnt_id from this process's own fdinfo for that descriptor,
    // then looks that id up in the live mount table; an empty entry results when the open fails or
    // the id is not listed.
    static MountInfoEntry mountOf(const std::string& path) {
        const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        QFile info(QString("/proc/self/fdinfo/%1").arg(fd));
        std::string id;
        if (fd >= 0 && info.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : info.readAll().split('\n')) {
                if (line.startsWith("mnt_id:")) {
                    id = line.mid(7).trimmed().toStdString();
                }
            }
        }
        ::close(fd);
        for (const MountInfoEntry& entry : readMountInfo()) {
            if (entry.mountId == id) {
                return entry;
            }
        }
        return MountInfoEntry();
    }
    // A child named `name` that does `hold` and then waits to be killed.
    pid_t start(const char* name, const std::function<bool()>& hold) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        // The child renames itself so the scan's reading of comm can be checked (comm keeps at
        // most 15 bytes, and the longest name here, "holds-nothing", has 13), runs hold, then
        // writes 'y' or 'n'.
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_NAME, name);
            const char answer = hold() ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            // The child never returns into the test code; pausing keeps its descriptors, working
            // folder and mappings alive until TearDown kills it.
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char answer = 0;
        // Blocking on the child's one byte means no scan starts before its hold is in place.
        EXPECT_EQ(::read(ready[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'y') << name;
        ::close(ready[0]);
        children.push_back(child);
        return child;
    }

    // The X's are replaced with a unique suffix; placing the folder under /dev/shm puts the held
    // file on a tmpfs apart from the root.
    QTemporaryDir scratch{"/dev/shm/exfatbar-holders-XXXXXX"};
    MountInfoEntry mount;
    std::vector<pid_t> children;
};

// Covers three kinds of hold, an open descriptor, a working folder and a shared mapping, plus a
// child whose working folder is on /proc and so must not be listed.
TEST_F(MountHoldersLive, FilesFoldersAndMappings) {
    const std::string file = scratch.path().toStdString() + "/held.bin";
    {
        QFile data(QString::fromStdString(file));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(QByteArray(4096, 'x'));
    }
    const pid_t opened = start("holds-a-file", [&] { return ::open(file.c_str(), O_RDONLY) >= 0; });
    const pid_t inside =
        start("works-inside", [&] { return ::chdir(scratch.path().toStdString().c_str()) == 0; });
    const pid_t mapped = start("maps-a-file", [&] {
        const int fd = ::open(file.c_str(), O_RDONLY);
        // The descriptor is closed right after mmap, so this child can be found only through its
        // maps line.
        const bool ok =
            fd >= 0 && ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0) != MAP_FAILED;
        ::close(fd);
        return ok;
    });
    const pid_t elsewhere = start("holds-nothing", [] { return ::chdir("/proc") == 0; });

    const std::vector<MountHolder> found = findMountHolders(mount);
    // True only when the pid is listed under the expected name; a pid found with another name also
    // fails.
    const auto has = [&](pid_t pid, const std::string& name) {
        for (const MountHolder& holder : found) {
            if (holder.pid == pid) {
                return holder.name == name;
            }
        }
        return false;
    };
    // A limit of 100 makes each failure message name every holder found.
    EXPECT_TRUE(has(opened, "holds-a-file")) << describeHolders(found, 100);
    EXPECT_TRUE(has(inside, "works-inside")) << describeHolders(found, 100);
    EXPECT_TRUE(has(mapped, "maps-a-file")) << describeHolders(found, 100);
    EXPECT_FALSE(has(elsewhere, "holds-nothing")) << describeHolders(found, 100);
    // The parent's own handle on the file was closed when its block ended, so the test process
    // must not appear.
    for (const MountHolder& holder : found) {
        EXPECT_NE(holder.pid, ::getpid()) << "the scan counts itself";
    }
}

}  // namespace
