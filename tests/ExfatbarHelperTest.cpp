/*
 * Checks that ExfatbarHelper's mount, unmount and detach refuse bad devices, mount points and
 * unmount targets. Each refusal must return 1 with exactly one expected message and leave no run
 * folder. SetUp builds a caller from the running user's ids, with a home in a temporary folder,
 * plus fixture trees for /dev, sysfs and the mount table beside it. Every case then empties
 * exfat-volumes, runs its own arrangement, and asks a freshly built helper.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

#include "privileged/ExfatbarHelper.h"

namespace {

namespace fs = std::filesystem;

// The verbs against what a caller may hand them or leave in their folder: each refused with its
// one line, before anything is mounted. The caller is whoever runs the test, their home a folder
// of the test's own; /dev, sysfs and the mount table are fixture trees.
class RefusedRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        // Canonical, so home has no links or relative parts; the expected messages are built from
        // it.
        home = fs::canonical(scratch.path().toStdString()).string();
        volumes = home + "/exfat-volumes";
        caller.uid = ::getuid();
        caller.gid = ::getgid();
        caller.name = "tester";
        caller.home = home;
        // A sibling of the temporary folder, not inside it, so the temporary folder does not
        // remove it; TearDown does.
        fixtures = home + "-system";
        // Each root is put in front of the absolute paths the helper uses, so /dev/sdb1 is found
        // at fixtures/dev/dev/sdb1.
        fs::create_directories(fixtures + "/dev/dev");
        fs::create_directories(fixtures + "/sys/sys/dev/block");
        fs::create_directories(fixtures + "/run");
        // A regular file where a partition's node should be.
        std::ofstream(fixtures + "/dev/dev/sdb1") << "not a device";
        places.roots.sys = fixtures + "/sys";
        places.roots.dev = fixtures + "/dev";
        places.roots.mountInfo = fixtures + "/mountinfo";
        // Never created by the test, so its existence after a case can only come from the helper.
        places.runFolder = RunFolder(fixtures + "/run/exfatbar");
        places.driver = fixtures + "/driver";
        // Two mounts: the root, and a tmpfs at volumes/sdc1 that is mounted but not recorded as
        // the helper's. The last case unmounts it.
        std::ofstream(places.roots.mountInfo)
            << "22 1 0:21 / / rw - tmpfs root rw\n"
            << "30 22 0:40 / " << volumes << "/sdc1 rw,nosuid - tmpfs tmpfs rw\n";
    }
    void TearDown() override { fs::remove_all(fixtures); }

    QTemporaryDir scratch;
    std::string home;
    std::string volumes;
    std::string fixtures;
    Caller caller;
    ExfatbarHelper::Places places;
};

TEST_F(RefusedRequests, EachWithItsLine) {
    using Verb = std::function<int(ExfatbarHelper&, std::string*)>;
    // Each maker fixes every argument but the paths. The bool passed to each verb stays the same
    // in all cases.
    const auto mount = [](const std::string& device, const std::string& point) -> Verb {
        return [=](ExfatbarHelper& helper, std::string* message) {
            return helper.mount(device, point, false, message);
        };
    };
    const auto unmount = [](const std::string& point) -> Verb {
        return [=](ExfatbarHelper& helper, std::string* message) {
            return helper.unmount(point, true, message);
        };
    };
    const auto detach = [](const std::string& device) -> Verb {
        return [=](ExfatbarHelper& helper, std::string* message) {
            return helper.detach(device, false, message);
        };
    };
    const auto folder = [](const std::string& path) { fs::create_directories(path); };
    const auto link = [](const std::string& target, const std::string& path) {
        fs::create_directory_symlink(target, path);
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Verb verb;
        std::string message;
    };
    const std::string point = volumes + "/sdb1";
    // Cases fall into three groups: the device argument, the mount point, and what unmount is
    // given. Cases that need a folder or link make it in their own arrangement, because the loop
    // first removes exfat-volumes.
    const Case cases[] = {
        // Which device.
        {"a name with ..", [] {}, mount("/dev/../sdb1", point),
         "/dev/../sdb1 is not the device path of a partition"},
        {"a name with an option", [] {}, mount("/dev/sdb1,uid=0", volumes + "/sdb1,uid=0"),
         "/dev/sdb1,uid=0 is not the device path of a partition"},
        {"a whole disk", [] {}, mount("/dev/sdb", volumes + "/sdb"),
         "/dev/sdb is not the device path of a partition"},
        {"no /dev/", [] {}, mount("sdb1", point), "sdb1 is not the device path of a partition"},
        {"a node that is missing", [&] { folder(volumes + "/sdz9"); },
         mount("/dev/sdz9", volumes + "/sdz9"), "/dev/sdz9 does not exist"},
        {"a node that is a file", [&] { folder(point); }, mount("/dev/sdb1", point),
         "/dev/sdb1 is not a block device"},
        {"detach of a node that is missing", [] {}, detach("/dev/sdz9"),
         "/dev/sdz9 does not exist"},
        {"detach of no partition", [] {}, detach("/dev/x/.."),
         "/dev/x/.. is not the device path of a partition"},
        // Where.
        {"a mount point elsewhere", [] {}, mount("/dev/sdb1", "/tmp/sdb1"),
         "/tmp/sdb1 is not " + point + ": exfatbar mounts there only"},
        {"a mount point written with //", [] {}, mount("/dev/sdb1", volumes + "//sdb1"),
         volumes + "//sdb1 is not " + point + ": exfatbar mounts there only"},
        {"no exfat-volumes", [] {}, mount("/dev/sdb1", point),
         volumes + " cannot be opened: No such file or directory: not mounting there"},
        {"exfat-volumes a link", [&] { link(fixtures, volumes); }, mount("/dev/sdb1", point),
         volumes + " is a symbolic link: not mounting there"},
        {"the mount point a link",
         [&] {
             // exfat-volumes first, so the link has a parent. The link points at the fixture tree.
             folder(volumes);
             link(fixtures, point);
         },
         mount("/dev/sdb1", point), point + " is a symbolic link: not mounting there"},
        {"the mount point a file",
         [&] {
             folder(volumes);
             std::ofstream(point) << "x";
         },
         mount("/dev/sdb1", point), point + " is not a folder: not mounting there"},
        {"the mount point missing", [&] { folder(volumes); }, mount("/dev/sdb1", point),
         point + " cannot be opened: No such file or directory: not mounting there"},
        {"the mount point not empty",
         [&] {
             // create_directories also makes exfat-volumes, so only the leftover file stops the
             // mount.
             folder(point);
             std::ofstream(point + "/mine.txt") << "mine";
         },
         mount("/dev/sdb1", point), point + " is not empty: not mounting over its files"},
        // What is unmounted.
        {"unmount of /", [] {}, unmount("/"), "/ is not a volume of " + volumes},
        {"unmount with ..", [] {}, unmount(volumes + "/../x/sdb1"),
         volumes + "/../x/sdb1 is not a volume of " + volumes},
        {"unmount of what is not mounted", [&] { folder(point); }, unmount(point),
         "not currently mounted"},
        {"unmount of a mount not the helper's", [&] { folder(volumes + "/sdc1"); },
         unmount(volumes + "/sdc1"), volumes + "/sdc1 is not a volume exfatbar mounted"},
    };
    for (const Case& c : cases) {
        // remove_all deletes a symbolic link itself, not what it points to, so cases that link to
        // the fixture tree leave that tree intact.
        fs::remove_all(volumes);
        c.arrange();
        // A new helper per case, so no state carries from one refusal to the next.
        ExfatbarHelper helper(caller, places);
        std::string message;
        EXPECT_EQ(c.verb(helper, &message), 1) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_FALSE(fs::exists(fixtures + "/run/exfatbar")) << c.what << ": nothing left behind";
    }
}

}  // namespace
