/*
 * Checks isExfatBootSector on byte buffers and holdsExfat through a file descriptor, using the
 * same cases for both. The cases are boot sectors captured from each file system's mkfs in the
 * fixtures folder, plus copies of the exFAT one patched at the name (byte 3) or at the two-byte
 * signature (byte 510). Every case is written to one scratch file, which is truncated and reopened
 * each time.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "privileged/ExfatBootSector.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A fixture that cannot be opened yields an empty buffer, because the stream iterator then starts
// at its end.
Bytes fixture(const std::string& name) {
    std::ifstream file(EXFATBAR_FIXTURES_DIR "/boot-sectors/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Overwrites in place without growing the buffer, so `at` plus the length of `with` must not pass
// its end.
Bytes patched(Bytes bytes, std::size_t at, const std::string& with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// The check as the helper makes it, through a descriptor, on the first bytes of volumes made by
// their own mkfs (tools/capture-boot-sector-fixtures.sh) and on variants of the exFAT one.
TEST(ExfatBootSector, OnlyAnExfatBootSectorPasses) {
    const Bytes exfat = fixture("exfat.img");
    // The cases rely on this size: zeros of the same length, and patches at offsets 3 and 510.
    ASSERT_EQ(exfat.size(), 4096u);
    struct Case {
        const char* name;
        Bytes bytes;
        bool exfat;
    };
    // 512 bytes pass and 511 fail, so the whole first sector, up to the signature's last byte,
    // must be present. The signature must be in order, and the name must match exactly in case and
    // position.
    const Case cases[] = {
        {"exFAT made by mkfs.exfat", exfat, true},
        {"exactly its first sector", Bytes(exfat.begin(), exfat.begin() + 512), true},
        {"FAT32 made by mkfs.vfat", fixture("fat32.img"), false},
        {"ext4 made by mkfs.ext4", fixture("ext4.img"), false},
        {"NTFS-looking: NTFS's name, the signature", patched(exfat, 3, "NTFS    "), false},
        {"empty: zeros", Bytes(4096, 0), false},
        {"nothing at all", Bytes(), false},
        {"truncated before the signature", Bytes(exfat.begin(), exfat.begin() + 511), false},
        {"the name without the signature", patched(exfat, 510, std::string(2, '\0')), false},
        {"the signature reversed", patched(exfat, 510, "\xaa\x55"), false},
        {"the name in lower case", patched(exfat, 3, "exfat   "), false},
        {"the name one byte later", patched(patched(exfat, 3, " "), 4, "EXFAT   "), false},
    };
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    for (const Case& c : cases) {
        EXPECT_EQ(isExfatBootSector(c.bytes), c.exfat) << c.name;
        const std::string path = scratch.filePath("volume").toStdString();
        // The same path every time, truncated, so no case sees bytes left over from a longer
        // earlier one.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.name;
        EXPECT_EQ(holdsExfat(fd), c.exfat) << c.name << ", through a descriptor";
        ::close(fd);
    }
    // A descriptor that cannot be read counts as not exFAT rather than as an error.
    EXPECT_FALSE(holdsExfat(-1)) << "a descriptor that cannot be read";
}

}  // namespace
