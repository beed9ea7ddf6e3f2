/*
 * Tests the bundle's libexec/umount against real mounts through the RealMounts fixture. First, an
 * unprivileged user (uid 65534) mounts a directory with bindfs and then unmounts it with the tool,
 * both plainly and with -f. Second, on an exFAT loop disk held open by a writer, -f is refused
 * while the partition's device node exists, and succeeds once that node has been removed. Each
 * mount point is added to the fixture's mounted list as soon as its mount succeeds.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "tests/root/RealMounts.h"

namespace {

TEST_F(RealMounts, UmountReleasesAUsersOwnFuseMount) {
    if (::access("/usr/bin/bindfs", X_OK) != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "bindfs or setpriv is not installed";
    }
    if (const std::string reason = fuseExfatSkipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    // An empty result means /dev/fuse was opened to every user, which the unprivileged mounts
    // need; /dev/fuse then goes into mounted as well.
    ASSERT_EQ(openFuseToEveryone(home.path().toStdString()), "");
    mounted.push_back("/dev/fuse");

    // setpriv runs the command with uid and gid 65534 and no supplementary groups, so nothing runs
    // as root.
    const std::string asNobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (const char* flag : {"", "-f "}) {
        QTemporaryDir source("/tmp/exfatbar-src-XXXXXX");
        QTemporaryDir target("/tmp/exfatbar-mp-XXXXXX");
        const std::string mountPoint = target.path().toStdString();
        // Both directories are handed to 65534 so that user may mount the source over the target.
        ASSERT_EQ(::chown(source.path().toUtf8().constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(mountPoint.c_str(), 65534, 65534), 0);
        ASSERT_EQ(runShell(asNobody + "/usr/bin/bindfs --no-allow-other " +
                           source.path().toStdString() + " " + mountPoint + " 2>&1"),
                  0);
        mounted.push_back(mountPoint);
        ASSERT_TRUE(isMountedAt(mountPoint));

        std::string output;
        // The unmount also runs as 65534, so it has to work for the mount's own unprivileged
        // owner.
        EXPECT_EQ(runShell(asNobody + EXFATBAR_BUNDLE_DIR "/libexec/umount " + flag + mountPoint +
                               " 2>&1",
                           &output),
                  0)
            << output;
        EXPECT_FALSE(isMountedAt(mountPoint)) << flag << output;
    }
}

TEST_F(RealMounts, UmountForcesOnlyAVolumeWhoseDeviceHasGone) {
    std::unique_ptr<LoopDisk> disk = exfatStick();
    // When exfatStick returns no disk, the test ends here and passes without checking anything.
    if (!disk) {
        return;
    }
    const std::string device = disk->partitionDevice(1);
    const std::string mountPoint = (base + "/stick").toStdString();
    ASSERT_TRUE(QDir().mkpath(base + "/stick"));
    ASSERT_EQ(runShell("/usr/sbin/mount.exfat-fuse " + device + " " + mountPoint + " 2>&1"), 0);
    mounted.push_back(mountPoint);
    // A writer holds a file open: the plain unmount is refused.
    const int writer = ::open((mountPoint + "/open.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(writer, 0);

    // The disk is still there: forcing would abort the volume under its writer. It stays.
    std::string output;
    // Exit status 1 and a message naming the still-attached device are expected here, not a forced
    // unmount.
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/umount -f " + mountPoint + " 2>&1", &output),
              1);
    EXPECT_NE(output.find("not forcing it: " + device + " is still attached"), std::string::npos)
        << output;
    EXPECT_TRUE(isMountedAt(mountPoint));
    // A successful write shows the refused force left the volume usable.
    EXPECT_EQ(::write(writer, "x", 1), 1) << "the volume still works";

    // The disk is pulled out (its node goes, as udev takes it away): now it is forced.
    ASSERT_EQ(::unlink(device.c_str()), 0);
    output.clear();
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/umount -f " + mountPoint + " 2>&1", &output),
              0)
        << output;
    EXPECT_FALSE(isMountedAt(mountPoint)) << output;
    ::close(writer);
}

}  // namespace
