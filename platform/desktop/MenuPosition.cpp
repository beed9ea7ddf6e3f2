#include "platform/desktop/MenuPosition.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

QPoint menuPosition(const QRect& item, const QSize& menu) {
    QScreen* screen = QGuiApplication::screenAt(item.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return item.bottomLeft();
    }
    const QRect whole = screen->geometry();
    // Where the panels are not: a panel that reserves its strip of the screen leaves it out.
    const QRect free = screen->availableGeometry();
    const QPoint centre = item.center();
    const int toTop = centre.y() - whole.top();
    const int toBottom = whole.bottom() - centre.y();
    const int toLeft = centre.x() - whole.left();
    const int toRight = whole.right() - centre.x();
    // The panel's edge: the strip it reserves where the desktop says so, otherwise the edge
    // nearest the item, the top or the bottom first while the item is within a panel's reach of
    // it (an icon at the end of a top panel is about as near the side of the screen).
    enum class Edge { Top, Bottom, Left, Right };
    Edge edge = Edge::Top;
    constexpr int kPanelReach = 64;
    if (centre.y() < free.top()) {
        edge = Edge::Top;
    } else if (centre.y() > free.bottom()) {
        edge = Edge::Bottom;
    } else if (centre.x() < free.left()) {
        edge = Edge::Left;
    } else if (centre.x() > free.right()) {
        edge = Edge::Right;
    } else if (std::min(toTop, toBottom) <= kPanelReach ||
               std::min(toTop, toBottom) <= std::min(toLeft, toRight)) {
        edge = toTop <= toBottom ? Edge::Top : Edge::Bottom;
    } else {
        edge = toLeft <= toRight ? Edge::Left : Edge::Right;
    }
    QPoint at;
    switch (edge) {
        case Edge::Top:
            at = QPoint(item.left(), std::max(item.bottom() + 1, free.top()));
            break;
        case Edge::Bottom:
            at = QPoint(item.left(), std::min(item.top(), free.bottom() + 1) - menu.height());
            break;
        case Edge::Left:
            at = QPoint(std::max(item.right() + 1, free.left()), item.top());
            break;
        case Edge::Right:
            at = QPoint(std::min(item.left(), free.right() + 1) - menu.width(), item.top());
            break;
    }
    at.setX(
        std::clamp(at.x(), whole.left(), std::max(whole.left(), whole.right() + 1 - menu.width())));
    at.setY(
        std::clamp(at.y(), whole.top(), std::max(whole.top(), whole.bottom() + 1 - menu.height())));
    return at;
}
