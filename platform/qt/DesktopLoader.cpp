#include "platform/qt/DesktopLoader.h"

#include <QLibrary>

#include "platform/FrontEnd.h"
#include "platform/PathComponents.h"
#include "platform/desktop/DesktopModule.h"

std::unique_ptr<FrontEnd> loadDesktopFrontEnd(const QString& bundleDirectory, QString* whyNot) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        *whyNot = "no graphical session";
        return nullptr;
    }
    QLibrary module(appendPathComponent(bundleDirectory, kDesktopModulePath));
    // Resolved at once, and kept to itself: the module's symbols never mix with ours.
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!module.load()) {
        *whyNot = "the desktop module cannot be loaded: " + module.errorString();
        return nullptr;
    }
    const auto create =
        reinterpret_cast<CreateDesktopFrontEnd>(module.resolve(kCreateDesktopFrontEndSymbol));
    if (create == nullptr) {
        *whyNot = "the desktop module has no entry point";
        module.unload();
        return nullptr;
    }
    FrontEnd* frontEnd = create(whyNot);
    // Nothing of the module may be used after it is unloaded; on success it stays loaded (a
    // QLibrary going out of scope does not unload it).
    if (frontEnd == nullptr) {
        module.unload();
    }
    return std::unique_ptr<FrontEnd>(frontEnd);
}
