#pragma once

#include <QString>

class FrontEnd;

// The desktop front end is built as a module of its own, loaded only where there is a graphical
// session, so that the terminal front end never maps the graphical libraries. This is the
// module's one entry point: a new front end, or null (with `whyNot` filled) when there is no
// system tray.
using CreateDesktopFrontEnd = FrontEnd* (*)(QString* whyNot);
inline constexpr char kCreateDesktopFrontEndSymbol[] = "exfatbarCreateDesktopFrontEnd";
// Where the module lies in the bundle directory.
inline constexpr char kDesktopModulePath[] = "lib/exfatbar-desktop.so";
