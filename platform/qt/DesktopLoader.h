#pragma once

#include <QString>

#include <memory>

class FrontEnd;

// The desktop front end from its module in the bundle directory; null (with `whyNot` filled)
// when there is no graphical session or the module cannot be loaded. A session without a tray
// yet gets the desktop front end, which waits for one.
// The module stays loaded for the rest of the process.
std::unique_ptr<FrontEnd> loadDesktopFrontEnd(const QString& bundleDirectory, QString* whyNot);
