/*
 * Table tests for the mount table text helpers: decoding the kernel's octal escapes, escaping
 * sources and mount points so each mount prints as one line, rejecting malformed mountinfo lines,
 * and deciding which mount points belong to a given user.
 */
#include <gtest/gtest.h>

#include <string>

#include "privileged/MountInfo.h"

namespace {

// Only a backslash followed by three octal digits worth at most 0377 is decoded; "\\04" is too
// short, "\\08" holds a non-octal digit and "\\477" is over 0377, so all three stay as written.
TEST(MountInfo, OctalEscapes) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\\040b", "a b"},
        {"tab\\011x", "tab\tx"},
        {"new\\012line", "new\nline"},
        {"back\\134slash", "back\\slash"},
        {"\\040\\040", "  "},
        {"end\\04", "end\\04"},
        {"end\\", "end\\"},
        {"not\\08x", "not\\08x"},
        {"too big\\477", "too big\\477"},
        {"\\101\\102", "AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeOctalEscapes(c.text), c.decoded) << c.text;
    }
}

// Every printed form must decode back to the input. A mount point keeps plain spaces except one
// before "(", which would start the options part, while a device escapes every space because " on
// " in it would mark where the mount point begins; control bytes, bytes that are not valid UTF-8,
// overlong forms and a backslash followed by three octal digits are escaped too.
TEST(MountInfo, NamesThatWouldSplitALineKeepTheirEscapes) {
    using enum MountTextPart;
    struct Case {
        const char* name;
        std::string text;
        MountTextPart part;
        std::string printed;
    };
    const Case cases[] = {
        {"plain path", "/home/me/exfat-volumes/sdb1", MountPoint, "/home/me/exfat-volumes/sdb1"},
        {"spaces, quotes, letters", "/a b/it's \"q\"/\xe5\x86\x99", MountPoint,
         "/a b/it's \"q\"/\xe5\x86\x99"},
        {"\" on \" in a mount point is harmless", "/a on b", MountPoint, "/a on b"},
        {"\" (\" in a mount point", "/a (b)", MountPoint, "/a\\040(b)"},
        {"every space of a device", "x on /root/exfat-volumes/../../home (", Device,
         "x\\040on\\040/root/exfat-volumes/../../home\\040("},
        {"line break", "/a\n/dev/sdb1 on /b (x)", MountPoint, "/a\\012/dev/sdb1 on /b\\040(x)"},
        {"carriage return and tab", "a\rb\tc", Device, "a\\015b\\011c"},
        {"escape and delete", "\x1b[31mred\x7f", Device, "\\033[31mred\\177"},
        {"C1 control",
         "a\xc2\x85"
         "b",
         Device, "a\\302\\205b"},
        {"not UTF-8",
         "a\xff"
         "b\xe5\x86",
         MountPoint, "a\\377b\\345\\206"},
        {"overlong", "\xc0\xaf", MountPoint, "\\300\\257"},
        {"a backslash that would read as an escape", "a\\040b", MountPoint, "a\\134040b"},
        {"a backslash that would not", "a\\b\\", MountPoint, "a\\b\\"},
    };
    for (const Case& c : cases) {
        const std::string printed = escapeMountText(c.text, c.part);
        EXPECT_EQ(printed, c.printed) << c.name;
        EXPECT_EQ(decodeOctalEscapes(printed), c.text) << c.name << ": the text comes back";
    }
}

// A line needs the " - " separator followed by a type; the last case shows a missing source after
// the type is still accepted.
TEST(MountInfo, MalformedLinesAreLeftOut) {
    for (const char* line : {"", "46 45 254:0 / / rw,relatime", "46 45 254:0 / / rw - ", "garbage",
                             "1 2 3 4 5 6 7 8 9"}) {
        EXPECT_FALSE(parseMountInfoLine(line).has_value()) << line;
    }
    ASSERT_TRUE(parseMountInfoLine("1 2 0:1 / /x rw - tmpfs").has_value()) << "no source";
}

// A mount point counts only when it lies strictly below the user's folder under /media or
// /run/media, or below the base; the folder itself, a longer user name, a sibling whose name
// starts like the base, and the same path under /mnt are all rejected.
TEST(MountInfo, TheUsersOwnMountPoints) {
    const struct {
        const char* mountPoint;
        bool own;
    } cases[] = {
        {"/media/alice/STICK", true},
        {"/run/media/alice/STICK", true},
        {"/home/alice/exfat-volumes/sdb1", true},
        {"/media/alicex/STICK", false},
        {"/media/alice", false},
        {"/run/media/bob/STICK", false},
        {"/home/alice/exfat-volumes-scratch/x", false},
        {"/home/alice/exfat-volumes", false},
        {"/mnt/media/alice/STICK", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUsersOwnMountPoint(c.mountPoint, "alice", "/home/alice/exfat-volumes"), c.own)
            << c.mountPoint;
    }
}

}  // namespace
