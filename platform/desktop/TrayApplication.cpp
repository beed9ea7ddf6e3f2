#include "platform/desktop/TrayApplication.h"

#include <QApplication>

#include "platform/desktop/TrayItem.h"

std::unique_ptr<TrayApplication> TrayApplication::create(QString*) {
    // The program takes no command-line options, Qt's own included.
    static int argc = 1;
    static char name[] = "exfatbar";
    static char* argv[] = {name, nullptr};
    auto application = std::make_unique<QApplication>(argc, argv);
    // Closing an alert must not end the program: it has no windows of its own.
    QApplication::setQuitOnLastWindowClosed(false);
    return std::unique_ptr<TrayApplication>(new TrayApplication(std::move(application)));
}

TrayApplication::TrayApplication(std::unique_ptr<QApplication> application)
    : application_(std::move(application)) {}

TrayApplication::~TrayApplication() {
    item_.reset();
}

void TrayApplication::run(const std::function<void()>& didFinishLaunching) {
    didFinishLaunching();
    QApplication::exec();
}

void TrayApplication::terminate() {
    QApplication::quit();
}

StatusItem* TrayApplication::statusItemWithLength(double) {
    if (!item_) {
        item_ = std::make_unique<TrayItem>();
    }
    return item_.get();
}
