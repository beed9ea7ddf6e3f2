#pragma once

#include <QByteArray>
#include <QString>

// `text` as UTF-8 that a terminal shows as it stands. No control character reaches the terminal
// raw: an escape sequence in a volume's name or in a command's message could move the cursor,
// retitle the window or rewrite what was printed. C0 controls and DEL are written in caret form
// (ESC as ^[, DEL as ^?), the C1 controls, the line and paragraph separators and the invisible
// marks that reorder text as \u{XXXX}. Tabs stay, and line feeds stay where `keepLineBreaks` is
// set (an alert's informative text has lines; a menu title has one).
QByteArray terminalText(const QString& text, bool keepLineBreaks);
