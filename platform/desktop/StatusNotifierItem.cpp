/*
 * Publishes the tray item on D-Bus as a StatusNotifierItem. The constructor converts the icon to
 * wire pixmaps once and attaches the adaptor. registerOn exports the object under a per-process
 * service name, then announces it to the watcher. The adaptor turns a host's click into the item's
 * `activated` callback, deferred to the event loop so the call is answered first. For an item that
 * is a menu, every click is refused with an error, so the host opens the exported menu instead.
 */
#include "platform/desktop/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QImage>
#include <QMetaObject>
#include <QtEndian>

namespace {

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemPath[] = "/StatusNotifierItem";

// Each size the icon reports gives one image; an icon that reports no sizes gives an empty list.
SniPixmapList pixmapsOf(const QIcon& icon) {
    SniPixmapList pixmaps;
    for (const QSize& size : icon.availableSizes()) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        SniPixmap pixmap{image.width(), image.height(), QByteArray()};
        // Four bytes per pixel, widened to qsizetype before multiplying so large images do not
        // overflow int; a 22×22 image takes 1936 bytes.
        pixmap.pixels.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(pixmap.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            // Format_ARGB32 stores a pixel as a native 0xAARRGGBB word; converting to big-endian
            // puts its bytes in A, R, G, B order, as the protocol requires.
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                *out++ = qToBigEndian(line[x]);
            }
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(QString title, QIcon icon, QString menuPath, bool itemIsMenu,
                                       QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      pixmaps_(pixmapsOf(icon)),
      menuPath_(std::move(menuPath)),
      itemIsMenu_(itemIsMenu) {
    registerTypes();
    // Parented to the item, which deletes it; registerOn's ExportAdaptors flag makes it the
    // object's org.kde.StatusNotifierItem interface.
    new StatusNotifierItemAdaptor(this);
}

void StatusNotifierItem::registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    (void)registered;
}

bool StatusNotifierItem::registerOn(QDBusConnection connection) {
    // The name hosts know items by: org.kde.StatusNotifierItem-PID-ID.
    const QString service =
        QString("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    // Exported once; a later call (when a new watcher appears) only announces the same name again.
    // For pid 4242 the name is "org.kde.StatusNotifierItem-4242-1".
    if (!exported_) {
        if (!connection.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors) ||
            !connection.registerService(service)) {
            return false;
        }
        exported_ = true;
        // Kept so that Activate's error reply goes out on the connection the item is exported on.
        connection_ = connection;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kWatcher,
                                                       "RegisterStatusNotifierItem");
    call << service;
    // Waits up to 5 s; false on an error or no answer, while the object stays exported for a later
    // try.
    const QDBusMessage reply = connection.call(call, QDBus::Block, 5'000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), item_(item) {}

void StatusNotifierItemAdaptor::Activate(int x, int y, const QDBusMessage& message) {
    if (item_->itemIsMenu()) {
        // A click on an item that is a menu opens the exported menu. A host that asks anyway
        // (Plasma does at a left click) opens that menu when the call fails, as it does for
        // libappindicator's items, which have no Activate at all.
        message.setDelayedReply(true);
        item_->connection().send(message.createErrorReply(
            QDBusError::NotSupported, "the item is a menu: its menu is the exported one"));
        return;
    }
    // Answered first: the click's menu runs its own event loop until it closes.
    StatusNotifierItem* item = item_;
    // Queued, not called, so this slot returns and its reply is sent before the callback's menu
    // starts its own loop.
    QMetaObject::invokeMethod(
        item,
        [item, x, y] {
            // With no callback set, a click does nothing.
            if (item->activated) {
                // Coordinates of (0,0) or below count as none given: (0,0) gives a null QPoint,
                // while (120,0) gives QPoint(120,0).
                item->activated(x > 0 || y > 0 ? QPoint(x, y) : QPoint());
            }
        },
        Qt::QueuedConnection);
}

void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y, const QDBusMessage& message) {
    // Takes the same path as a primary click, including the refusal for an item that is a menu.
    Activate(x, y, message);
}

// Hosts that do not show the exported menu themselves ask for a context menu: it is the same menu.
void StatusNotifierItemAdaptor::ContextMenu(int x, int y, const QDBusMessage& message) {
    Activate(x, y, message);
}

// Scrolling over the icon is accepted and ignored.
void StatusNotifierItemAdaptor::Scroll(int, const QString&) {}

QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap) {
    argument.beginStructure();
    // Written in the (iiay) order; the reading operator below has to match it field for field.
    argument << pixmap.width << pixmap.height << pixmap.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.icon << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.icon >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}
