#include "platform/desktop/TrayApplication.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/desktop/ApplicationService.h"
#include "platform/desktop/DBusMenuExporter.h"
#include "platform/desktop/StatusNotifierItem.h"
#include "platform/desktop/SystemChangeWatcher.h"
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

QIcon titleIcon(const QString& title) {
    // Two lines ("ex" over "FAT") fill a square tray slot far better than one long word.
    const qsizetype split = title.size() > 3 ? 2 : 0;
    const QString top = title.left(split);
    const QString bottom = title.mid(split);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QPainterPath background;
        background.addRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        painter.fillPath(background, QColor(0x1f, 0x4e, 0x8c));
        painter.setPen(Qt::white);

        QFont font("DejaVu Sans");
        font.setBold(true);
        const QRectF inner(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
        const qreal lineHeight = top.isEmpty() ? inner.height() : inner.height() / 2;
        // The largest pixel size at which the longer line still fits the slot's width.
        int pixels = static_cast<int>(lineHeight * 1.2);
        for (; pixels > 4; --pixels) {
            font.setPixelSize(pixels);
            const QFontMetricsF metrics(font);
            if (metrics.horizontalAdvance(bottom) <= inner.width() &&
                metrics.horizontalAdvance(top) <= inner.width() &&
                metrics.capHeight() * 1.25 <= lineHeight) {
                break;
            }
        }
        painter.setFont(font);
        if (top.isEmpty()) {
            painter.drawText(inner, Qt::AlignCenter, bottom);
        } else {
            painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), lineHeight),
                             Qt::AlignHCenter | Qt::AlignBottom, top);
            painter.drawText(
                QRectF(inner.left(), inner.top() + lineHeight, inner.width(), lineHeight),
                Qt::AlignHCenter | Qt::AlignVCenter, bottom);
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPoint menuPosition(const QRect& item, const QSize& menu) {
    QScreen* screen = QGuiApplication::screenAt(item.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return item.bottomLeft();
    }
    const QRect whole = screen->geometry();
    // Where the panels are not: a panel that reserves its strip of the screen leaves it out.
    const QRect free = screen->availableGeometry();
    const QPoint centre = item.center();
    const int toTop = centre.y() - whole.top();
    const int toBottom = whole.bottom() - centre.y();
    const int toLeft = centre.x() - whole.left();
    const int toRight = whole.right() - centre.x();
    // The panel's edge: the strip it reserves where the desktop says so, otherwise the edge
    // nearest the item, the top or the bottom first while the item is within a panel's reach of
    // it (an icon at the end of a top panel is about as near the side of the screen).
    enum class Edge { Top, Bottom, Left, Right };
    Edge edge = Edge::Top;
    constexpr int kPanelReach = 64;
    if (centre.y() < free.top()) {
        edge = Edge::Top;
    } else if (centre.y() > free.bottom()) {
        edge = Edge::Bottom;
    } else if (centre.x() < free.left()) {
        edge = Edge::Left;
    } else if (centre.x() > free.right()) {
        edge = Edge::Right;
    } else if (std::min(toTop, toBottom) <= kPanelReach ||
               std::min(toTop, toBottom) <= std::min(toLeft, toRight)) {
        edge = toTop <= toBottom ? Edge::Top : Edge::Bottom;
    } else {
        edge = toLeft <= toRight ? Edge::Left : Edge::Right;
    }
    QPoint at;
    switch (edge) {
        case Edge::Top:
            at = QPoint(item.left(), std::max(item.bottom() + 1, free.top()));
            break;
        case Edge::Bottom:
            at = QPoint(item.left(), std::min(item.top(), free.bottom() + 1) - menu.height());
            break;
        case Edge::Left:
            at = QPoint(std::max(item.right() + 1, free.left()), item.top());
            break;
        case Edge::Right:
            at = QPoint(std::min(item.left(), free.right() + 1) - menu.width(), item.top());
            break;
    }
    at.setX(
        std::clamp(at.x(), whole.left(), std::max(whole.left(), whole.right() + 1 - menu.width())));
    at.setY(
        std::clamp(at.y(), whole.top(), std::max(whole.top(), whole.bottom() + 1 - menu.height())));
    return at;
}

// The item in whichever tray the desktop has: a StatusNotifierItem where a StatusNotifierWatcher
// runs on the session bus (most desktops), an XEmbed tray icon otherwise. With neither yet (a
// program started at login before the panel), it waits and shows up in the first that appears;
// a watcher that appears again (a panel restarted) gets the item again.
class TrayApplication::Item : public StatusItem {
  public:
    void setTitle(const QString& title) override {
        title_ = title;
        // Shown once the controller has given everything (its action, its menu), at the start of
        // the event loop.
        if (!showing_) {
            showing_ = true;
            QMetaObject::invokeMethod(
                &context_, [this] { show(); }, Qt::QueuedConnection);
        }
    }
    // The tray draws its own highlight.
    void setHighlightMode(bool) override {}
    void setAction(std::function<void()> action) override { action_ = std::move(action); }
    void setMenuSource(std::function<StatusMenu(MenuOccasion)> build,
                       std::function<void(const MenuEntry&)> perform) override {
        build_ = std::move(build);
        perform_ = std::move(perform);
    }

    std::optional<qsizetype> popUpStatusItemMenu(const StatusMenu& model) override {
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

    // A click on the item as the tray or a second start reports it, at the point on the screen
    // where the host says it happened (a null point when it does not say): the program's own menu
    // opens beside the item, and the exported menu then holds what that click found, or what the
    // chosen entry's action left.
    void click(QPoint at) {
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

  private:
    static constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
    static constexpr int kRegistrationTries = 10;

    // Where the item is on the screen, as well as it is known: the XEmbed icon's own place; for a
    // StatusNotifierItem, the icon's size around the point of the last click the host reported,
    // or the pointer.
    QRect itemGeometry() const {
        if (tray_ && tray_->geometry().isValid()) {
            return tray_->geometry();
        }
        const QPoint at = !clickedAt_.isNull() ? clickedAt_ : QCursor::pos();
        constexpr int kIcon = 32;
        return QRect(at - QPoint(kIcon / 2, kIcon / 2), QSize(kIcon, kIcon));
    }

    void show() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            // A watcher that appears later (the panel starts after this program), or again (the
            // panel restarts, the shell is replaced), gets the item registered then.
            watcher_ = std::make_unique<QDBusServiceWatcher>(
                kWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange);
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

    // A watcher that has just taken its name may not answer yet: it is asked again, once a
    // second, for as long as it is the one that appeared.
    void registerWithWatcher(const QString& owner, int tries) {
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

    bool useStatusNotifier() {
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

    void useXEmbed() {
        if (tray_ || sni_) {
            return;
        }
        tray_ = std::make_unique<QSystemTrayIcon>(titleIcon(title_));
        tray_->setToolTip(title_);
        // Either button is a click, and opens the program's own menu beside the icon (a context
        // menu of Qt's would open at the pointer, over the icon).
        QObject::connect(
            tray_.get(), &QSystemTrayIcon::activated,
            [this](QSystemTrayIcon::ActivationReason reason) {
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

    static constexpr char kMenuPath[] = "/MenuBar";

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
        item_ = std::make_unique<Item>();
    }
    return item_.get();
}
