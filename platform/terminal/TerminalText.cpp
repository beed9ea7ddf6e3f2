#include "platform/terminal/TerminalText.h"

#include <QList>

namespace {

// Characters that are no controls but change what surrounding text looks like: the line and
// paragraph separators, and the marks, embeddings, overrides and isolates of bidirectional text.
bool isInvisibleFormatting(uint c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QByteArray terminalText(const QString& text, bool keepLineBreaks) {
    QString shown;
    shown.reserve(text.size());
    for (const uint c : text.toUcs4()) {
        if ((c == u'\n' && keepLineBreaks) || c == u'\t') {
            shown += QChar(c);
        } else if (c < 0x20) {
            shown += u'^';
            shown += QChar(static_cast<char16_t>(c + 0x40));
        } else if (c == 0x7F) {
            shown += u"^?";
        } else if ((c >= 0x80 && c < 0xA0) || isInvisibleFormatting(c)) {
            shown += "\\u{" +
                     QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, u'0') +
                     u'}';
        } else {
            const char32_t code = c;
            shown += QString::fromUcs4(&code, 1);
        }
    }
    return shown.toUtf8();
}
