/*
 * Chooses each interface text at its point of use. The user's first preferred language, read again
 * at every call, decides it: Japanese builds a text from a table of UTF-16 code units, and any
 * other language returns the English text unchanged.
 */
#include "texts/Texts.h"

#include <algorithm>

#include "platform/LanguagePreferences.h"

bool IsJapaneseSystem(LanguagePreferences& languages) {
    // Read afresh at every use: a change of the preference shows in the next text.
    const QStringList preferred = languages.preferredLanguages();
    return !preferred.isEmpty() && preferred.first().startsWith(u"ja", Qt::CaseSensitive);
}

QString JPStringFromCodes(std::span<const char16_t> table, std::uint32_t count) {
    constexpr size_t kBufferUnits = 64;
    char16_t buffer[kBufferUnits];
    // The smallest of the three bounds wins: count 4 with a 4-unit table copies 4; count 100 with
    // a 12-unit table copies 12; nothing beyond 64 units is ever copied.
    const size_t copied = std::min({static_cast<size_t>(count), kBufferUnits, table.size()});
    std::copy_n(table.begin(), copied, buffer);
    return QString(reinterpret_cast<const QChar*>(buffer), static_cast<qsizetype>(copied));
}

QString L(LanguagePreferences& languages, std::span<const char16_t> table, std::uint32_t count,
          const QString& english) {
    if (IsJapaneseSystem(languages)) {
        return JPStringFromCodes(table, count);
    }
    return english;
}
