#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "platform/desktop/MenuPosition.h"

namespace {

// The program's own menu opens beside its item, on the side away from the screen's edge the
// item's panel lies at, and within the screen (the offscreen platform's one screen).
TEST(MenuPosition, BesideTheItemAwayFromThePanelsEdge) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_GE(screen.width(), 400);
    ASSERT_GE(screen.height(), 400);
    const QSize menu(200, 150);
    const int right = screen.right() + 1;
    const int bottom = screen.bottom() + 1;
    struct Case {
        const char* panel;
        QRect item;
        QPoint at;
    };
    const Case cases[] = {
        {"top, left end", QRect(10, 0, 24, 24), QPoint(10, 24)},
        // In the corner the item is nearer the left edge than the top: still a top panel's.
        {"top, in the corner", QRect(0, 2, 24, 26), QPoint(0, 28)},
        // Near the screen's right end the menu moves left, so that it stays on the screen.
        {"top, right end", QRect(right - 24, 0, 24, 24), QPoint(right - 200, 24)},
        {"bottom", QRect(100, bottom - 24, 24, 24), QPoint(100, bottom - 24 - 150)},
        {"left", QRect(0, 200, 24, 24), QPoint(24, 200)},
        // Near the top of a side panel, the menu still opens beside it.
        {"left, high", QRect(0, 80, 24, 24), QPoint(24, 80)},
        {"right", QRect(right - 24, 200, 24, 24), QPoint(right - 24 - 200, 200)},
        // Low on a side panel: the menu moves up, to end at the screen's bottom.
        {"left, low", QRect(0, bottom - 100, 24, 24), QPoint(24, bottom - 150)},
        // In the bottom corner: taken for a bottom panel's (the commoner), the menu above it.
        {"bottom, in the corner", QRect(0, bottom - 30, 24, 24), QPoint(0, bottom - 30 - 150)},
    };
    for (const Case& c : cases) {
        const QPoint at = menuPosition(c.item, menu);
        EXPECT_EQ(at, c.at) << c.panel;
        EXPECT_FALSE(QRect(at, menu).intersects(c.item)) << c.panel << ": the menu covers the item";
        EXPECT_TRUE(screen.contains(QRect(at, menu))) << c.panel;
    }
}

}  // namespace
