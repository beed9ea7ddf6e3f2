#pragma once

#include <QIcon>
#include <QString>

// The tray icon: `title` drawn legibly into square pixmaps from 16 to 64 pixels.
QIcon titleIcon(const QString& title);
