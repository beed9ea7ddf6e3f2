#pragma once

#include <QByteArray>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

// One image of an icon, (iiay): its size and its pixels as ARGB32 in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
Q_DECLARE_METATYPE(SniPixmap)
using SniPixmapList = QList<SniPixmap>;
Q_DECLARE_METATYPE(SniPixmapList)

// A tool tip, (sa(iiay)ss): icon name, icon images, title, text.
struct SniToolTip {
    QString iconName;
    SniPixmapList icon;
    QString title;
    QString text;
};
Q_DECLARE_METATYPE(SniToolTip)

// The status item as a StatusNotifierItem, for the trays that host items over D-Bus (KDE, Xfce,
// LXQt, GNOME's AppIndicator extension, ...): it registers with the session's
// StatusNotifierWatcher, shows `title` drawn as an icon, and reports clicks. Its menu is exported
// beside it (at `menuPath`) for the hosts that open it themselves.
class StatusNotifierItem : public QObject {
    Q_OBJECT

  public:
    // With `itemIsMenu`, hosts show the exported menu at every click (a Wayland session: see
    // TrayApplication), instead of reporting the click.
    StatusNotifierItem(QString title, QIcon icon, QString menuPath, bool itemIsMenu = false,
                       QObject* parent = nullptr);

    // Registers on `connection`, where it is exported once, and tells the watcher: again whenever
    // a watcher appears. False when the watcher refuses.
    bool registerOn(QDBusConnection connection);

    // What a click runs, with the point on the screen where the host says it happened (a null
    // point when it does not say). Never run for an item that is a menu.
    std::function<void(QPoint)> activated;

    // For the adaptor.
    QString title() const { return title_; }
    SniPixmapList pixmaps() const { return pixmaps_; }
    QString menuPath() const { return menuPath_; }
    bool itemIsMenu() const { return itemIsMenu_; }
    // The connection it is exported on; the session bus before it is.
    QDBusConnection connection() const { return connection_; }

    static void registerTypes();

  private:
    QString title_;
    SniPixmapList pixmaps_;
    QString menuPath_;
    bool itemIsMenu_;
    bool exported_ = false;
    QDBusConnection connection_ = QDBusConnection::sessionBus();
};

// org.kde.StatusNotifierItem on the bus, for a StatusNotifierItem.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(SniPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(SniPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(SniPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)

  public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item);

    QString category() const { return "Hardware"; }
    QString id() const { return "exfatbar"; }
    QString title() const { return item_->title(); }
    QString status() const { return "Active"; }
    int windowId() const { return 0; }
    QString empty() const { return QString(); }
    QDBusObjectPath menu() const { return QDBusObjectPath(item_->menuPath()); }
    // Where false, a click is reported (Activate), and the program shows its own menu.
    bool itemIsMenu() const { return item_->itemIsMenu(); }
    SniPixmapList iconPixmap() const { return item_->pixmaps(); }
    SniPixmapList noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return {QString(), {}, item_->title(), QString()}; }

  public slots:
    void Activate(int x, int y, const QDBusMessage& message);
    void SecondaryActivate(int x, int y, const QDBusMessage& message);
    void ContextMenu(int x, int y, const QDBusMessage& message);
    void Scroll(int delta, const QString& orientation);

  signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

  private:
    StatusNotifierItem* item_;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip);
