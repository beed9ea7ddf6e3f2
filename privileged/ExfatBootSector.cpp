/*
 * Tells whether a volume begins with an exFAT boot sector. holdsExfat reads the first 512 bytes
 * with pread, then hands them to isExfatBootSector, which checks the name at byte 3 and the 55 AA
 * signature at byte 510.
 */
#include "privileged/ExfatBootSector.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include <unistd.h>

namespace {

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kNameOffset = 3;
constexpr std::string_view kName = "EXFAT   ";
constexpr std::size_t kSignatureOffset = 510;

}  // namespace

bool isExfatBootSector(std::span<const unsigned char> sector) {
    // The size check keeps the subspan and the indexing at 510 and 511 within the span.
    if (sector.size() < kSectorSize) {
        return false;
    }
    const auto name = sector.subspan(kNameOffset, kName.size());
    return std::equal(name.begin(), name.end(), kName.begin(), kName.end(),
                      [](unsigned char byte, char expected) {
                          return byte == static_cast<unsigned char>(expected);
                      }) &&
           sector[kSignatureOffset] == 0x55 && sector[kSignatureOffset + 1] == 0xAA;
}

bool holdsExfat(int fd) {
    std::array<unsigned char, kSectorSize> sector{};
    std::size_t got = 0;
    while (got < sector.size()) {
        // pread at offset `got` resumes a short read where it stopped, leaving the descriptor's
        // file position unmoved.
        const ssize_t read =
            ::pread(fd, sector.data() + got, sector.size() - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(read);
    }
    return isExfatBootSector(sector);
}
