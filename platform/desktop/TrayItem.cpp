#include "platform/desktop/TrayItem.h"

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>

#include <cstdio>

#include "platform/desktop/MenuPosition.h"
#include "platform/desktop/TitleIcon.h"
#include "platform/desktop/TypeSelectMenu.h"

namespace {

// Fills `menu` with the entries of `model`; each actionable entry's QAction carries its index.
void fillMenu(TypeSelectMenu& menu, const StatusMenu& model) {
    menu.clear();
    menu.setTitle(model.title);
    for (qsizetype i = 0; i < model.entries.size(); ++i) {
        const MenuEntry& entry = model.entries[i];
        if (entry.isSeparator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addTitledAction(entry.title);
        action->setEnabled(entry.enabled);
        action->setData(entry.isActionable() ? QVariant(i) : QVariant());
    }
}

// Whether the session is a Wayland one, whatever platform Qt itself uses (Xwayland's included):
// a tray item has no surface there to anchor a popup of its own on (Qt makes a parentless menu a
// window of its own, and a host's click position is relative to the icon), so every click ends
// in the exported menu, which the host shows next to the item.
bool isWaylandSession() {
    return QGuiApplication::platformName().startsWith("wayland") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

}  // namespace

void TrayItem::setTitle(const QString& title) {
    title_ = title;
    // Shown once the controller has given everything (its action, its menu), at the start of
    // the event loop.
    if (!showing_) {
        showing_ = true;
        QMetaObject::invokeMethod(
            &context_, [this] { show(); }, Qt::QueuedConnection);
    }
}

void TrayItem::setMenuSource(std::function<StatusMenu(MenuOccasion)> build,
                             std::function<void(const MenuEntry&)> perform) {
    build_ = std::move(build);
    perform_ = std::move(perform);
}

std::optional<qsizetype> TrayItem::popUpStatusItemMenu(const StatusMenu& model) {
    shown_ = model;
    if (isWaylandSession()) {
        // No window of its own: the host shows the exported menu, which takes this one.
        return std::nullopt;
    }
    TypeSelectMenu menu;
    fillMenu(menu, model);
    QAction* chosen = menu.exec(menuPosition(itemGeometry(), menu.sizeHint()));
    if (chosen == nullptr || !chosen->data().isValid()) {
        return std::nullopt;
    }
    chose_ = true;
    return chosen->data().toLongLong();
}

void TrayItem::click(QPoint at) {
    if (clicking_ || !action_) {
        return;
    }
    clicking_ = true;
    // A second start reports no point: the host's last one is still where the item is.
    if (!at.isNull()) {
        clickedAt_ = at;
    }
    shown_.reset();
    chose_ = false;
    action_();
    if (exported_) {
        if (chose_ || !shown_) {
            exported_->refresh();
        } else {
            exported_->take(*shown_);
        }
    }
    clicking_ = false;
}

QRect TrayItem::itemGeometry() const {
    if (tray_ && tray_->geometry().isValid()) {
        return tray_->geometry();
    }
    const QPoint at = !clickedAt_.isNull() ? clickedAt_ : QCursor::pos();
    constexpr int kIcon = 32;
    return QRect(at - QPoint(kIcon / 2, kIcon / 2), QSize(kIcon, kIcon));
}

void TrayItem::show() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A watcher that appears later (the panel starts after this program), or again (the
        // panel restarts, the shell is replaced), gets the item registered then.
        watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcher, bus,
                                                         QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged,
                         [this](const QString&, const QString&, const QString& owner) {
                             if (!owner.isEmpty()) {
                                 registerWithWatcher(owner, kRegistrationTries);
                             }
                         });
        // A second start asks this one to open its menu. On Wayland no menu opens without
        // a click on the item: the second start is told the program runs, nothing more.
        if (!isWaylandSession()) {
            application_ = std::make_unique<ApplicationService>([this] { click(QPoint()); });
            application_->exportOn(bus);
        }
        if (bus.interface()->isServiceRegistered(kWatcher) && useStatusNotifier()) {
            return;
        }
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        useXEmbed();
        return;
    }
    std::fputs("exfatbar: waiting for a system tray\n", stderr);
    // Qt docks the icon in an XEmbed tray as soon as one appears; a StatusNotifierWatcher
    // that appears first takes the item instead.
    useXEmbed();
}

void TrayItem::registerWithWatcher(const QString& owner, int tries) {
    if (useStatusNotifier() || tries <= 1) {
        return;
    }
    QTimer::singleShot(1000, &context_, [this, owner, tries] {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (bus != nullptr && bus->serviceOwner(kWatcher).value() == owner) {
            registerWithWatcher(owner, tries - 1);
        }
    });
}

bool TrayItem::useStatusNotifier() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!sni_) {
        const auto build = [this](MenuOccasion occasion) {
            return build_ ? build_(occasion) : StatusMenu();
        };
        const auto perform = [this](const MenuEntry& entry) {
            if (perform_) {
                perform_(entry);
            }
        };
        exported_ = std::make_unique<DBusMenuExporter>(build, perform);
        if (!exported_->exportOn(bus, kMenuPath)) {
            exported_.reset();
            return false;
        }
        sni_ = std::make_unique<StatusNotifierItem>(title_, titleIcon(title_), kMenuPath,
                                                    isWaylandSession());
        sni_->activated = [this](QPoint at) { click(at); };
        // The exported menu follows the system between clicks, so that a host never opens a
        // stale one.
        changes_ = std::make_unique<SystemChangeWatcher>();
        QObject::connect(changes_.get(), &SystemChangeWatcher::changed,
                         [this] { exported_->refresh(); });
    }
    if (!sni_->registerOn(bus)) {
        return false;
    }
    tray_.reset();
    std::fputs("exfatbar: in the tray, as a StatusNotifierItem\n", stderr);
    return true;
}

void TrayItem::useXEmbed() {
    if (tray_ || sni_) {
        return;
    }
    tray_ = std::make_unique<QSystemTrayIcon>(titleIcon(title_));
    tray_->setToolTip(title_);
    // Either button is a click, and opens the program's own menu beside the icon (a context
    // menu of Qt's would open at the pointer, over the icon).
    QObject::connect(
        tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) {
                click(QPoint());
            }
        });
    tray_->show();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fputs("exfatbar: in the tray, as an XEmbed icon\n", stderr);
        return;
    }
    // Qt tells nobody when it docks the icon; a look now and then says when it did.
    trayLook_ = std::make_unique<QTimer>();
    QObject::connect(trayLook_.get(), &QTimer::timeout, [this] {
        if (sni_) {
            trayLook_.release()->deleteLater();
        } else if (QSystemTrayIcon::isSystemTrayAvailable()) {
            std::fputs("exfatbar: in the tray, as an XEmbed icon\n", stderr);
            trayLook_.release()->deleteLater();
        }
    });
    trayLook_->start(500);
}
