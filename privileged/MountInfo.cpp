/*
 * Reads the kernel's mount table: readMountInfo takes the whole file, parseMountInfo cuts it into
 * lines, and parseMountInfoLine takes each line's fields, decoding the octal escapes of the type,
 * mount point and source. The other functions query the entries this yields, or turn text back
 * into escaped form for printing. escapeMountText and decodeOctalEscapes share one escape test,
 * isOctalEscape, so a backslash that decoding would read as an escape is the one that printing
 * escapes.
 */
#include "privileged/MountInfo.h"

#include <fstream>
#include <sstream>

#include <sys/sysmacros.h>

#include "common/Utf8Sequence.h"

namespace {

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// The next space-separated field of `rest`, which loses it and the space after it.
std::string_view nextField(std::string_view& rest) {
    // With no space left the whole rest is the field and rest becomes empty, so "a b" yields "a",
    // then "b", then empty views; two spaces in a row yield an empty field.
    const size_t space = rest.find(' ');
    const std::string_view field = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return field;
}

// Whether `p` starts one of the kernel's escapes: a backslash and three octal digits, the first
// at most 3, so that the value fits one byte.
bool isOctalEscape(const char* p, const char* end) {
    return end - p >= 4 && p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && isOctalDigit(p[2]) &&
           isOctalDigit(p[3]);
}

void appendOctalEscape(std::string& out, unsigned char byte) {
    out += '\\';
    // Example: byte 0x20 (32) gives the digits 0, 4, 0, so "\040"; byte 0xFF gives "\377".
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string decodeOctalEscapes(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Three octal digits, the first at most 3, so that the value fits one byte.
        if (isOctalEscape(text.data() + i, text.data() + text.size())) {
            // Example: "\040" gives 0*64 + 4*8 + 0 = 32, a space; i += 3 and the loop's ++i then
            // step past all four characters.
            decoded += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                         (text[i + 3] - '0'));
            i += 3;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::optional<MountInfoEntry> parseMountInfoLine(std::string_view line) {
    // id parent major:minor root mount-point options [optional fields...] - type source super
    std::string_view rest = line;
    MountInfoEntry entry;
    entry.mountId = nextField(rest);
    nextField(rest);  // parent id
    entry.majorMinor = nextField(rest);
    nextField(rest);  // root within the file system
    const std::string_view mountPoint = nextField(rest);
    entry.mountOptions = nextField(rest);
    // The optional fields vary in number, so fields are dropped until the lone "-"; a line that
    // never has it yields nothing.
    for (;;) {
        if (rest.empty()) {
            return std::nullopt;
        }
        if (nextField(rest) == "-") {
            break;
        }
    }
    entry.fileSystemType = decodeOctalEscapes(nextField(rest));
    const std::string_view source = nextField(rest);
    entry.superOptions = nextField(rest);
    // An empty source or option field still passes; an empty line fails here, since its majorMinor
    // is empty.
    if (entry.majorMinor.empty() || mountPoint.empty() || entry.fileSystemType.empty()) {
        return std::nullopt;
    }
    entry.mountPoint = decodeOctalEscapes(mountPoint);
    entry.source = decodeOctalEscapes(source);
    return entry;
}

std::vector<MountInfoEntry> parseMountInfo(std::string_view text) {
    std::vector<MountInfoEntry> entries;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        // A last line without a newline is taken whole, as substr(0, npos) reaches the end.
        if (auto entry = parseMountInfoLine(text.substr(0, newline))) {
            entries.push_back(std::move(*entry));
        }
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    }
    return entries;
}

std::vector<MountInfoEntry> readMountInfo(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return parseMountInfo(text.str());
}

const MountInfoEntry* latestMountAt(const std::vector<MountInfoEntry>& mounts,
                                    const std::string& mountPoint) {
    // Searched from the end, so of several mounts stacked on one path the last listed is returned.
    for (auto entry = mounts.rbegin(); entry != mounts.rend(); ++entry) {
        if (entry->mountPoint == mountPoint) {
            return &*entry;
        }
    }
    return nullptr;
}

bool hasMountOption(const std::string& options, const std::string& option) {
    // Commas on both sides make only whole options match: "ro" is found in "rw,ro" but not in
    // "errors=remount-ro".
    return ("," + options + ",").find("," + option + ",") != std::string::npos;
}

std::string majorMinorText(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool isUsersOwnMountPoint(const std::string& mountPoint, const std::string& user,
                          const std::string& volumesFolder) {
    for (const std::string& folder :
         {"/media/" + user + "/", "/run/media/" + user + "/", volumesFolder + "/"}) {
        // The trailing slash means the folder itself does not count, and user "bo" does not match
        // "/media/bob/x".
        if (mountPoint.rfind(folder, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::string escapeMountText(std::string_view text, MountTextPart part) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const auto byte = static_cast<unsigned char>(*p);
        const bool space =
            byte == ' ' && (part == MountTextPart::Device || (end - p >= 2 && p[1] == '('));
        // A backslash that starts a valid escape is escaped itself, so a literal "\040" prints as
        // "\134040" and decodes back to those four characters.
        if (byte < 0x20 || byte == 0x7f || space || isOctalEscape(p, end)) {
            appendOctalEscape(out, byte);
            ++p;
            continue;
        }
        if (byte < 0x80) {
            out += *p++;
            continue;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(p);
        const int length = utf8SequenceLength(bytes, bytes + (end - p));
        // A lead byte whose sequence is not well-formed is escaped alone; the byte after it is
        // examined afresh.
        if (length == 0) {
            appendOctalEscape(out, byte);
            ++p;
            continue;
        }
        // The C1 controls, U+0080 to U+009F.
        if (byte == 0xC2 && bytes[1] < 0xA0) {
            // Both bytes are escaped, so U+0085 prints as "\302\205".
            appendOctalEscape(out, bytes[0]);
            appendOctalEscape(out, bytes[1]);
            p += 2;
            continue;
        }
        out.append(p, static_cast<size_t>(length));
        p += length;
    }
    return out;
}
