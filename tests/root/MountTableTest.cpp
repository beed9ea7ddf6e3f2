#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sstream>

#include <sys/mount.h>

#include "tests/root/RealMounts.h"

namespace {

TEST_F(RealMounts, OnlyOurVolumeWhoseDeviceNodeHasGoneIsUnmounted) {
    // Our volume, as the helper mounts one: root's FUSE driver on a block device, from /dev/KEY,
    // at the base's KEY. Beside the base, a tmpfs of the user's with a file in it.
    std::unique_ptr<LoopDisk> disk = exfatStick();
    if (!disk) {
        return;
    }
    const QString key = QString::fromStdString(disk->partitionName(1));
    const QString ours = base + "/" + key;
    ASSERT_TRUE(QDir().mkpath(ours));
    ASSERT_EQ(runShell("/usr/sbin/mount.exfat-fuse " + disk->partitionDevice(1) + " '" +
                       ours.toStdString() + "' 2>/dev/null"),
              0);
    mounted.push_back(ours.toStdString());
    const QString scratch = home.filePath("exfat-volumes-scratch");
    mountTmpfs(scratch);
    QFile kept(scratch + "/kept.txt");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("the user's");
    kept.close();
    const QString link = home.filePath("Desktop/exFAT (" + key + ")");
    ASSERT_TRUE(QFile::link(ours, link));

    // While the disk is there, nothing is cleaned up.
    const MountMap both = {{key, ours}, {"tmpfs", scratch}};
    EXPECT_EQ(currentMounts(), both);
    EXPECT_TRUE(isMountedAt(ours.toStdString()));

    // The disk is pulled out (its node goes, as udev takes it away).
    ASSERT_EQ(::unlink(disk->partitionDevice(1).c_str()), 0);
    const MountMap expected = {{"tmpfs", scratch}};
    EXPECT_EQ(currentMounts(), expected);
    EXPECT_FALSE(isMountedAt(ours.toStdString()));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(ours).isDir()) << "the mount point directory stays";
    EXPECT_TRUE(isMountedAt(scratch.toStdString()));
    EXPECT_TRUE(QFileInfo::exists(scratch + "/kept.txt"));
}

TEST_F(RealMounts, ExfatVolumeUnderTheBaseIsListedWithItsFreeSpace) {
    std::unique_ptr<LoopDisk> disk = exfatStick();
    if (!disk) {
        return;
    }
    const QString identifier = QString::fromStdString(disk->partitionName(1));
    const QString mountPoint = base + "/" + identifier;
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    ASSERT_EQ(runShell("/usr/sbin/mount.exfat-fuse " + disk->partitionDevice(1) + " '" +
                       mountPoint.toStdString() + "' 2>/dev/null"),
              0);
    mounted.push_back(mountPoint.toStdString());

    const MountMap expected = {{identifier, mountPoint}};
    EXPECT_EQ(currentMounts(), expected);

    // The same figures, read by another route.
    std::string figures;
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

}  // namespace
