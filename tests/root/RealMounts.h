#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "platform/linux/LinuxTaskLauncher.h"
#include "platform/posix/PosixFileManager.h"
#include "platform/posix/PosixFileSystemStats.h"
#include "tests/FakePlatform.h"
#include "tests/LoopDisk.h"
#include "tests/ScopedHome.h"

// The real stand-ins, the real runner and the real file manager, as root, in a mount namespace of
// this test process's own.
class RealMounts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting needs root";
        }
        if (const std::string reason = enterPrivateMountNamespace(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        ASSERT_TRUE(home.isValid());
        base = home.filePath("exfat-volumes");
        ASSERT_TRUE(QDir(home.path()).mkpath("exfat-volumes"));
        ASSERT_TRUE(QDir(home.path()).mkpath("Desktop"));
    }
    void TearDown() override {
        for (const std::string& mountPoint : mounted) {
            ::umount2(mountPoint.c_str(), MNT_DETACH);
        }
    }

    void mountTmpfs(const QString& path) {
        ASSERT_TRUE(QDir().mkpath(path));
        const std::string target = QFile::encodeName(path).toStdString();
        ASSERT_EQ(::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m"), 0);
        mounted.push_back(target);
    }

    // An exFAT stick of this test's on a loop device, with the FUSE driver at hand; nothing when
    // the machine cannot give one (the test is then skipped) or making it failed.
    std::unique_ptr<LoopDisk> exfatStick() {
        if (const std::string reason = loopDeviceSkipReason() + fuseExfatSkipReason();
            !reason.empty()) {
            [&] { GTEST_SKIP() << reason; }();
            return nullptr;
        }
        std::string whyNot;
        std::unique_ptr<LoopDisk> disk = LoopDisk::attachExfatStick(&whyNot);
        EXPECT_TRUE(disk) << whyNot;
        return disk;
    }

    MountMap currentMounts() {
        Platform platform =
            fakes.with(Commands::linuxBeside(EXFATBAR_BUNDLE_DIR), &tasks, &files, &stats);
        AppDelegate controller(platform);
        return controller.currentMountsUnderBase();
    }

    ScopedHome home;
    QString base;
    std::vector<std::string> mounted;
    LinuxTaskLauncher tasks;
    PosixFileManager files;
    PosixFileSystemStats stats;
    FakePlatform fakes;
};
