/*
 * Draws `title` as white bold text on a rounded blue square at six sizes and gathers the pixmaps
 * into one QIcon. A title longer than three characters is split after its first two into two
 * lines, and a shorter one stays on one line. For each size the font starts at 1.2 times the line
 * height and shrinks until every line fits.
 */
#include "platform/desktop/TitleIcon.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QIcon titleIcon(const QString& title) {
    // Two lines ("ex" over "FAT") fill a square tray slot far better than one long word.
    const qsizetype split = title.size() > 3 ? 2 : 0;
    // "exFAT" gives "ex" over "FAT", while "FAT" gives an empty top and the whole word below.
    const QString top = title.left(split);
    const QString bottom = title.mid(split);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QPainterPath background;
        background.addRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        painter.fillPath(background, QColor(0x1f, 0x4e, 0x8c));
        painter.setPen(Qt::white);

        QFont font("DejaVu Sans");
        font.setBold(true);
        const QRectF inner(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
        // At 32 pixels the inner square is 29.44 high, so each of two lines gets 14.72 and the
        // search starts at 17 pixels.
        const qreal lineHeight = top.isEmpty() ? inner.height() : inner.height() / 2;
        // The largest pixel size at which the longer line still fits the slot's width.
        int pixels = static_cast<int>(lineHeight * 1.2);
        // When no size fits, the loop ends with the font still at 5 pixels, the smallest ever
        // used.
        for (; pixels > 4; --pixels) {
            font.setPixelSize(pixels);
            const QFontMetricsF metrics(font);
            if (metrics.horizontalAdvance(bottom) <= inner.width() &&
                metrics.horizontalAdvance(top) <= inner.width() &&
                metrics.capHeight() * 1.25 <= lineHeight) {
                break;
            }
        }
        painter.setFont(font);
        if (top.isEmpty()) {
            painter.drawText(inner, Qt::AlignCenter, bottom);
        } else {
            // The top line sits on the bottom of its half and the bottom line is centred in its
            // own half, which keeps the pair close together.
            painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), lineHeight),
                             Qt::AlignHCenter | Qt::AlignBottom, top);
            painter.drawText(
                QRectF(inner.left(), inner.top() + lineHeight, inner.width(), lineHeight),
                Qt::AlignHCenter | Qt::AlignVCenter, bottom);
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
