/*
 * Checks that mountinfo entries render as "source on point (type, options)" lines, both from a
 * captured table and for entries whose names imitate other mounts, and that the bundled mount
 * program refuses arguments.
 */
#include <gtest/gtest.h>

#include <QString>

#include <fstream>
#include <sstream>

#include "app/AppDelegate.h"
#include "standins/MountLine.h"
#include "tests/LoopDisk.h"

namespace {

// Escapes in the table are decoded, then re-escaped per part: the device "my dev" keeps "\\040",
// the mount point "a b" prints a plain space, "p (x)" escapes only the space before its
// parenthesis, and "back\\slash" stays bare because no digits follow.
TEST(MountLine, CapturedTableRendersAsMountLines) {
    std::ifstream file(EXFATBAR_FIXTURES_DIR "/mountinfo.txt");
    std::stringstream text;
    text << file.rdbuf();
    std::string lines;
    for (const MountInfoEntry& entry : parseMountInfo(text.str())) {
        lines += renderMountLine(entry) + "\n";
    }
    EXPECT_EQ(lines,
              "/dev/vda on / (ext4, rw, relatime)\n"
              "proc on /proc (proc, rw, relatime)\n"
              "my\\040dev on /tmp/v/a b (tmpfs, rw, relatime)\n"
              "my\\040dev on /tmp/v/tab\\011x (tmpfs, rw, relatime)\n"
              "my\\040dev on /tmp/v/new\\012line (tmpfs, rw, relatime)\n"
              "my\\040dev on /tmp/v/back\\slash (tmpfs, rw, relatime)\n"
              "my\\040dev on /tmp/v/\xe5\x86\x99\xe7\x9c\x9f (tmpfs, rw, relatime)\n"
              "my\\040dev on /tmp/v/p\\040(x) (tmpfs, rw, relatime)\n"
              "none on /tmp/mi/s (tmpfs, rw, relatime)\n"
              "/dev/loop0p1 on /tmp/mi/m (fuseblk, rw, nosuid, nodev, relatime)\n");
}

// Each rendered line must hold no line break, survive a round trip through QString unchanged (so
// it is valid UTF-8), list nothing under the base its source names, and, read under /tmp, give
// back exactly the escaped real mount point; the type also carries a line break.
TEST(MountLine, ForgedNamesCannotSplitTheMountList) {
    // A FUSE file system may name its source anything and mount where its user may write: the
    // line it gives must read as that one mount, whatever the names hold.
    const QString base = "/root/exfat-volumes";
    struct Case {
        std::string source;
        std::string mountPoint;
    };
    const Case cases[] = {
        {"x on /root/exfat-volumes/../../home (", "/tmp/fuse"},
        {"/dev/sdb1 on /root/exfat-volumes/sdc1 (", "/tmp/fuse"},
        {"x", "/tmp/fuse\n/dev/sdb1 on /root/exfat-volumes/sdb1 (fuse)"},
        {"a\nb on /root/exfat-volumes/z (", "/tmp/\x1b]0;title\x07"},
        {"\xff on /root/exfat-volumes/\xff (", "/tmp/\xff"},
    };
    for (const Case& c : cases) {
        MountInfoEntry entry;
        entry.source = c.source;
        entry.mountPoint = c.mountPoint;
        entry.fileSystemType = "fuse.x\ny";
        entry.mountOptions = "rw,nosuid";
        const std::string line = renderMountLine(entry);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        const QString text = QString::fromStdString(line);
        EXPECT_EQ(text.toStdString(), line) << "well-formed UTF-8";
        EXPECT_TRUE(AppDelegate::parseMountList(text, base).isEmpty()) << line;
        // And the reader finds the real mount point, escaped, where the kernel has it.
        EXPECT_EQ(AppDelegate::parseMountList(text, "/tmp").first().toStdString(),
                  escapeMountText(c.mountPoint, MountTextPart::MountPoint))
            << line;
    }
}

TEST(MountStandIn, TakesNoArguments) {
    // Any argument makes the mount program exit with status 2.
    EXPECT_EQ(runShell(EXFATBAR_BUNDLE_DIR "/libexec/mount extra 2>&1"), 2);
}

}  // namespace
