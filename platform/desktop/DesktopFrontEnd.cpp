// The entry point of the desktop module.

#include "platform/desktop/DesktopFrontEnd.h"

#include "platform/desktop/DesktopModule.h"

extern "C" __attribute__((visibility("default"))) FrontEnd* exfatbarCreateDesktopFrontEnd(
    QString* whyNot) {
    // Fails the build if this function's signature stops matching the CreateDesktopFrontEnd
    // pointer type the loader casts the symbol to.
    static_assert(std::is_same_v<decltype(&exfatbarCreateDesktopFrontEnd), CreateDesktopFrontEnd>);
    std::unique_ptr<TrayApplication> application = TrayApplication::create(whyNot);
    return application ? new DesktopFrontEnd(std::move(application)) : nullptr;
}
