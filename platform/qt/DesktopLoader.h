#pragma once

#include <QString>

#include <memory>

class FrontEnd;

// The desktop front end from its module in the bundle directory; null (with `whyNot` filled)
// when there is no graphical session, the module cannot be loaded, or it finds no system tray.
// The module stays loaded for the rest of the process.
std::unique_ptr<FrontEnd> loadDesktopFrontEnd(const QString& bundleDirectory, QString* whyNot);
