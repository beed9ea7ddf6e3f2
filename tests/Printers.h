/*
 * Gives gtest readable forms of the Qt and app types the tests compare, so a failed EXPECT_EQ
 * shows strings, lists, maps, partitions and alerts instead of raw bytes.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

#include "app/AppDelegate.h"
#include "platform/AlertPresenter.h"

// Readable failure messages for the Qt types the tests compare.
inline std::ostream& operator<<(std::ostream& out, const QString& text) {
    // Quotes make an empty or space-ended string visible; the text goes out as UTF-8.
    return out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << text;
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << "{";
    for (const QString& text : list) {
        *out << "\n  " << text;
    }
    *out << "}";
}
// An empty optional prints "(null)", so it cannot be mistaken for an empty string, which prints as
// "".
inline void PrintTo(const std::optional<QString>& text, std::ostream* out) {
    if (text) {
        *out << *text;
    } else {
        *out << "(null)";
    }
}
inline void PrintTo(const CandidatePartition& candidate, std::ostream* out) {
    *out << "{" << candidate.identifier << ", " << candidate.sizeText << "}";
}
// Prints each key and value in the map's own iteration order.
inline void PrintTo(const MountMap& map, std::ostream* out) {
    *out << "{";
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
        *out << " " << entry.key() << ": " << entry.value();
    }
    *out << " }";
}
inline void PrintTo(const Alert& alert, std::ostream* out) {
    *out << "{message " << alert.messageText << ", buttons " << alert.defaultButton << "/"
         << alert.alternateButton << "/" << alert.otherButton << ", informative "
         << alert.informativeText << "}";
}
