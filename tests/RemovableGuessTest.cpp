#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

#include <unistd.h>

#include "standins/RemovableGuess.h"

namespace {

// A fixture tree in place of /sys and /run/udev: disks of every kind the guess tells apart.
class RemovableGuessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        disk("sdb", "8:16", "1");  // removable
        disk("sda", "8:0", "0");   // internal, but udev records it on USB
        write("run/udev/data/b8:0", "E:ID_BUS=usb\nE:ID_TYPE=disk\n");
        disk("sdc", "8:32", "0");  // internal: a dual-boot disk
        write("run/udev/data/b8:32", "E:ID_BUS=ata\n");
        // On USB by its place in sysfs.
        ASSERT_TRUE(QDir(root.path()).mkpath("sys/devices/pci0000:00/usb1/1-1/block/sdd/sdd1"));
        write("sys/devices/pci0000:00/usb1/1-1/block/sdd/sdd1/partition", "1\n");
        write("sys/devices/pci0000:00/usb1/1-1/block/sdd/dev", "8:48\n");
        ASSERT_TRUE(QFile::link("../devices/pci0000:00/usb1/1-1/block/sdd", path("sys/block/sdd")));
        // Loop devices over an image of this user's, over one behind a link, and over one gone.
        write("images/mine.img", "");
        ASSERT_TRUE(QDir(root.path()).mkpath("elsewhere"));
        write("elsewhere/linked.img", "");
        ASSERT_TRUE(QFile::link(path("elsewhere"), path("images/folder-link")));
        disk("loop5", "7:5", "0");
        write("sys/block/loop5/loop/backing_file", "/images/mine.img\n");
        disk("loop6", "7:6", "0");
        write("sys/block/loop6/loop/backing_file", "/images/folder-link/linked.img\n");
        disk("loop7", "7:7", "0");
        write("sys/block/loop7/loop/backing_file", "/images/mine.img (deleted)\n");
    }
    QString path(const QString& name) const { return root.filePath(name); }
    void write(const QString& name, const QByteArray& content) {
        ASSERT_TRUE(QDir(root.path()).mkpath(QFileInfo(path(name)).path()));
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A whole disk with one partition, NAME1 (loopNp1 for loop devices).
    void disk(const QString& name, const QByteArray& majorMinor, const QByteArray& removable) {
        const QString partition = name + (name.startsWith("loop") ? "p1" : "1");
        write("sys/block/" + name + "/dev", majorMinor + "\n");
        write("sys/block/" + name + "/removable", removable + "\n");
        write("sys/block/" + name + "/" + partition + "/partition", "1\n");
    }

    QTemporaryDir root;
};

TEST_F(RemovableGuessTest, FromSysfsUdevAndTheImagesOwnerWithoutOpeningTheDevice) {
    const uid_t me = ::getuid();
    const uid_t someoneElse = me + 1;
    struct Case {
        const char* partition;
        uid_t user;
        bool removable;
    };
    const Case cases[] = {
        {"sdb1", someoneElse, true},  // the disk says it is removable
        {"sda1", someoneElse, true},  // udev knows it is on USB
        {"sdd1", someoneElse, true},  // on USB by its place in sysfs
        {"sdc1", me, false},          // an internal disk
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
