#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a menu of size `menu` opens for an item at `item` on the screen: beside the item, on the
// side away from the screen's edge the item's panel lies at (below a top panel, above a bottom
// one, beside a side panel), flush against the panel where it reserves its strip of the screen,
// and within the screen.
QPoint menuPosition(const QRect& item, const QSize& menu);
