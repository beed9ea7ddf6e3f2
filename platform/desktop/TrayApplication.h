#pragma once

#include <QString>

#include <memory>

#include "platform/Application.h"
#include "platform/StatusItem.h"

class QApplication;
class TrayItem;

// The status bar of a desktop session: a tray icon that shows the item's title, a menu popped up
// at each click that reaches the program, and the same menu, kept current, for tray hosts that
// open the icon's menu themselves. StatusNotifierItem hosts and XEmbed trays are served; a
// program started before its tray waits for one.
class TrayApplication : public Application {
  public:
    // Starts the Qt application on the session's display. The want of a tray is no failure (the
    // item waits for one), so `whyNot` stays empty.
    static std::unique_ptr<TrayApplication> create(QString* whyNot);
    ~TrayApplication() override;

    void run(const std::function<void()>& didFinishLaunching) override;
    void terminate() override;
    StatusItem* statusItemWithLength(double length) override;

  private:
    explicit TrayApplication(std::unique_ptr<QApplication> application);

    std::unique_ptr<QApplication> application_;
    std::unique_ptr<TrayItem> item_;
};
