#include <QVarLengthArray>

#include "app/AppDelegate.h"
#include "common/KernelPartitionName.h"
#include "inspect/Text.h"

namespace {

// Tokens of `text` as views into it, in order.
template <typename Visit>
void forEachToken(QStringView text, Visit visit) {
    const qsizetype length = text.size();
    qsizetype position = 0;
    while (position < length) {
        while (position < length && isWhitespace(text[position])) {
            ++position;
        }
        if (position == length) {
            break;
        }
        const qsizetype start = position;
        while (position < length && !isWhitespace(text[position])) {
            ++position;
        }
        visit(text.sliced(start, position - start));
    }
}

// The Apple form: "disk", digits, "s", digits, where the "s" is the last one of the text.
bool isAppleIdentifier(QStringView text) {
    if (!text.startsWith(u"disk")) {
        return false;
    }
    if (text.size() <= 5) {
        return false;
    }
    const qsizetype lastS = text.lastIndexOf(u's');
    const QStringView head = text.first(lastS);
    const QStringView tail = text.sliced(lastS + 1);
    if (!head.startsWith(u"disk")) {
        return false;
    }
    const QStringView middle = head.sliced(4);
    return !middle.isEmpty() && !tail.isEmpty() && isAsciiDigits(middle) && isAsciiDigits(tail);
}

// `text` with the full Unicode default lower-case mapping applied. ASCII text, the usual case,
// is lowered without the general machinery: on it the two agree.
QString lowerCased(QStringView text) {
    QString lower(text.size(), Qt::Uninitialized);
    QChar* out = lower.data();
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            return text.toString().toLower();
        }
        *out++ = (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 0x20) : c;
    }
    return lower;
}

// Whether `text`, lower-cased, is one of the listing's unit words.
bool isSizeUnit(QStringView text) {
    const QString lower = lowerCased(text);
    for (const char16_t* unit : {u"bytes", u"kb", u"mb", u"gb", u"tb", u"pb"}) {
        if (lower == QStringView(unit)) {
            return true;
        }
    }
    return false;
}

// Both forms on every system: the disk utility of macOS names partitions diskNsM, our Linux
// stand-in the kernel's way.
bool isPartitionIdentifier(QStringView text) {
    return isAppleIdentifier(text) || isKernelPartitionName(std::u16string_view(
                                          text.utf16(), static_cast<size_t>(text.size())));
}

}  // namespace

QStringList AppDelegate::tokenizeWhitespace(const QString& text) {
    QStringList tokens;
    forEachToken(text, [&](QStringView token) { tokens.append(token.toString()); });
    return tokens;
}

bool AppDelegate::isValidPartitionIdentifier(const QString& text) {
    return isPartitionIdentifier(text);
}

bool AppDelegate::isSizeUnitToken(const QString& text) {
    return isSizeUnit(text);
}

QList<CandidatePartition> AppDelegate::parsePartitionListing(const QString& listing) {
    QList<CandidatePartition> candidates;
    // Views into the listing: a line's tokens become texts of their own only when it is accepted.
    QVarLengthArray<QStringView, 16> tokens;
    forEachLine(listing, [&](QStringView untrimmed) {
        const QStringView line = trimWhitespace(untrimmed);
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && isAsciiDigits(line.first(colon))) {
            tokens.clear();
            forEachToken(line.sliced(colon + 1), [&](QStringView token) { tokens.append(token); });
            const qsizetype n = tokens.size();
            if (n >= 4 && isPartitionIdentifier(tokens[n - 1]) && isSizeUnit(tokens[n - 2])) {
                QString joined = tokens[0].toString();
                for (qsizetype i = 1; i < n - 3; ++i) {
                    joined += u' ';
                    joined += tokens[i];
                }
                const QString typeAndName = lowerCased(joined);
                if (typeAndName.contains(u"ntfs") || typeAndName.contains(u"fat") ||
                    typeAndName.contains(u"microsoft basic data")) {
                    QString sizeText = tokens[n - 3].toString();
                    sizeText += u' ';
                    sizeText += tokens[n - 2];
                    candidates.append({tokens[n - 1].toString(), sizeText});
                }
            }
        }
    });
    return candidates;
}

QList<CandidatePartition> AppDelegate::scanCandidatePartitions() {
    return parsePartitionListing(
        runTaskAtPath(platform_.commands.diskutil, {"list"}, TimeLimit::Inspection));
}
