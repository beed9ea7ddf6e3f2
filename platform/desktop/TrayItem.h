#pragma once

#include <QDBusServiceWatcher>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "platform/StatusItem.h"
#include "platform/StatusMenu.h"
#include "platform/desktop/ApplicationService.h"
#include "platform/desktop/DBusMenuExporter.h"
#include "platform/desktop/StatusNotifierItem.h"
#include "platform/desktop/SystemChangeWatcher.h"

// The item in whichever tray the desktop has: a StatusNotifierItem where a StatusNotifierWatcher
// runs on the session bus (most desktops), an XEmbed tray icon otherwise. With neither yet (a
// program started at login before the panel), it waits and shows up in the first that appears;
// a watcher that appears again (a panel restarted) gets the item again. A second start of the
// program (ApplicationService) is a click on it, except on Wayland.
class TrayItem : public StatusItem {
  public:
    void setTitle(const QString& title) override;
    // The tray draws its own highlight.
    void setHighlightMode(bool) override {}
    void setAction(std::function<void()> action) override { action_ = std::move(action); }
    void setMenuSource(std::function<StatusMenu(MenuOccasion)> build,
                       std::function<void(const MenuEntry&)> perform) override;
    std::optional<qsizetype> popUpStatusItemMenu(const StatusMenu& model) override;

    // A click on the item as the tray or a second start reports it, at the point on the screen
    // where the host says it happened (a null point when it does not say): the program's own menu
    // opens beside the item, and the exported menu then holds what that click found, or what the
    // chosen entry's action left.
    void click(QPoint at);

  private:
    static constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
    static constexpr char kMenuPath[] = "/MenuBar";
    static constexpr int kRegistrationTries = 10;

    // Where the item is on the screen, as well as it is known: the XEmbed icon's own place; for a
    // StatusNotifierItem, the icon's size around the point of the last click the host reported,
    // or the pointer.
    QRect itemGeometry() const;
    void show();
    // A watcher that has just taken its name may not answer yet: it is asked again, once a
    // second, for as long as it is the one that appeared.
    void registerWithWatcher(const QString& owner, int tries);
    bool useStatusNotifier();
    void useXEmbed();

    QString title_;
    bool showing_ = false;
    bool clicking_ = false;
    bool chose_ = false;
    std::optional<StatusMenu> shown_;
    // What the item's timers and queued calls run in.
    QObject context_;
    std::function<void()> action_;
    std::function<StatusMenu(MenuOccasion)> build_;
    std::function<void(const MenuEntry&)> perform_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<DBusMenuExporter> exported_;
    std::unique_ptr<StatusNotifierItem> sni_;
    std::unique_ptr<SystemChangeWatcher> changes_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::unique_ptr<ApplicationService> application_;
    std::unique_ptr<QTimer> trayLook_;
    QPoint clickedAt_;
};
