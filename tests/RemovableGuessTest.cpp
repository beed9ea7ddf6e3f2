#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <tuple>

#include <unistd.h>

#include "standins/RemovableGuess.h"
#include "tests/SysfsTree.h"

namespace {

// A fixture tree in place of /sys: loop devices over an image of this user's, over one behind a
// link and over one gone, beside a disk the helper's rule calls removable (RemovableDiskTest has
// the rule's own table).
class RemovableGuessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        const SysfsTree sys(root.path().toStdString());
        sys.device("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "bus/usb");
        sys.disk("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6", "sdb", "8:16", "0");
        sys.file("images/mine.img", "");
        sys.file("elsewhere/linked.img", "");
        std::filesystem::create_directory_symlink(sys.root() + "/elsewhere",
                                                  sys.root() + "/images/folder-link");
        for (const auto& [loop, number, backing] :
             {std::tuple{"loop5", "7:40", "/images/mine.img\n"},
              std::tuple{"loop6", "7:48", "/images/folder-link/linked.img\n"},
              std::tuple{"loop7", "7:56", "/images/mine.img (deleted)\n"}}) {
            sys.disk("", loop, number, "0");
            sys.file("sys/devices/virtual/block/" + std::string(loop) + "/loop/backing_file",
                     backing);
        }
    }

    QTemporaryDir root;
};

TEST_F(RemovableGuessTest, FromSysfsAndTheImagesOwnerWithoutOpeningTheDevice) {
    const uid_t me = ::getuid();
    const uid_t someoneElse = me + 1;
    struct Case {
        const char* partition;
        uid_t user;
        bool removable;
    };
    const Case cases[] = {
        {"sdb1", someoneElse, true},  // the helper's rule: on USB
        {"loop5p1", me, true},        // the user's own image
        {"loop5p1", someoneElse, false},
        {"loop6p1", me, false},  // an image behind a link: the helper would not follow it
        {"loop7p1", me, false},  // the image has gone
        {"sdz9", me, false},     // no such partition
        {"sdb", me, false},      // a whole disk is no partition
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksRemovableFor(c.partition, c.user, root.path().toStdString()), c.removable)
            << c.partition << " for " << (c.user == me ? "its image's owner" : "another user");
    }
}

}  // namespace
