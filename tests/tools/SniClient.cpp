// A small StatusNotifierItem host for the tests, over the session bus: it registers as a host with
// the StatusNotifierWatcher, finds the items, and drives an item's exported DBusMenu as a tray
// host would.
//
//   exfatbar_sni_client item SECONDS        waits for an item; prints "title TITLE", "tooltip
//   TITLE" exfatbar_sni_client layout              prints the menu, one entry a line
//   exfatbar_sni_client about-to-show       AboutToShow on the root: "update yes|no", "answered in
//   MS ms" exfatbar_sni_client click TITLE         the "clicked" event on the entry titled TITLE
//   exfatbar_sni_client activate X Y        a click on the item itself
//
// Exit status 0 when it worked, 1 otherwise (the reason on standard error).

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <cstdio>

#include "platform/desktop/DBusMenuTypes.h"

namespace {

// The well-known bus name and object path of the StatusNotifierWatcher, and the interfaces of an
// item and of its menu.
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

// Returns 1 so each command can end with return failWith(...) as the exit status.
int failWith(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

QDBusConnection bus() {
    return QDBusConnection::sessionBus();
}

// A property of an object, read with a plain call (no introspection of the object first); an
// invalid value when it cannot be read.
QVariant propertyOf(const QString& service, const QString& path, const QString& interface,
                    const QString& name) {
    // A call to Properties.Get with a 10-second timeout. The value comes wrapped in a QDBusVariant
    // and is unwrapped here; an error reply or an empty reply gives an invalid QVariant.
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
    call << interface << name;
    const QDBusMessage reply = bus().call(call, QDBus::Block, 10'000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return QVariant();
    }
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

// The registered items, as the watcher lists them ("service/path" or "service").
QStringList items() {
    // An unreadable property gives an invalid QVariant, which converts to an empty list.
    return propertyOf(kWatcher, kWatcherPath, kWatcher, "RegisteredStatusNotifierItems")
        .toStringList();
}

// The service and object path of the first item.
bool firstItem(QString* service, QString* path) {
    const QStringList registered = items();
    if (registered.isEmpty()) {
        return false;
    }
    const QString item = registered.first();
    // For example, ":1.42/StatusNotifierItem" gives service ":1.42" and path
    // "/StatusNotifierItem"; sliced keeps the slash. With no slash, the whole entry is the service
    // and the default path is used.
    const qsizetype slash = item.indexOf(u'/');
    *service = slash < 0 ? item : item.first(slash);
    *path = slash < 0 ? QString("/StatusNotifierItem") : item.sliced(slash);
    return true;
}

QVariant itemProperty(const QString& service, const QString& path, const QString& name) {
    return propertyOf(service, path, kItemInterface, name);
}

// The item's Menu property is an object path; when it cannot be read, the path is empty and this
// returns false.
bool menuOf(QString* service, QString* menuPath) {
    QString path;
    if (!firstItem(service, &path)) {
        return false;
    }
    const QVariant menu = itemProperty(*service, path, "Menu");
    *menuPath = qdbus_cast<QDBusObjectPath>(menu).path();
    return !menuPath->isEmpty();
}

// The root's children: (id, properties).
bool layout(QList<DBusMenuLayoutItem>* children) {
    QString service;
    QString menuPath;
    if (!menuOf(&service, &menuPath)) {
        return false;
    }
    // GetLayout from the root (id 0) at unlimited depth (-1), with an empty list that asks for all
    // properties.
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, menuPath, kMenuInterface, "GetLayout");
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = bus().call(call, QDBus::Block, 30'000);
    // The reply is (revision, layout), so anything other than two arguments is treated as a
    // failure; the layout is the second.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return false;
    }
    const DBusMenuLayoutItem root =
        qdbus_cast<DBusMenuLayoutItem>(reply.arguments().at(1).value<QDBusArgument>());
    *children = root.children;
    return true;
}

// Separators are shown as "---". A doubled underscore in a label becomes one, so "exFAT__1" prints
// as "exFAT_1".
QString titleOf(const DBusMenuLayoutItem& item) {
    if (item.properties.value("type").toString() == "separator") {
        return "---";
    }
    QString label = item.properties.value("label").toString();
    return label.replace("__", "_");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Must come before any qdbus_cast to DBusMenuLayoutItem, or the layout reply could not be
    // demarshalled.
    registerDBusMenuTypes();
    const QStringList arguments = application.arguments().mid(1);
    if (!bus().isConnected()) {
        return failWith("no session bus");
    }
    // A host, so that items know they are shown.
    const QString host = QString("org.kde.StatusNotifierHost-%1").arg(application.applicationPid());
    bus().registerService(host);
    QDBusMessage registration = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kWatcher,
                                                               "RegisterStatusNotifierHost");
    registration << host;
    bus().call(registration, QDBus::Block, 10'000);

    const QString command = arguments.value(0);
    if (command == "item") {
        // Waits 10 seconds by default, polling the watcher every 100 ms.
        const int seconds = arguments.value(1, "10").toInt();
        QElapsedTimer waited;
        waited.start();
        QString service;
        QString path;
        while (!firstItem(&service, &path)) {
            if (waited.elapsed() > seconds * 1000) {
                return failWith("no item registered");
            }
            QThread::msleep(100);
        }
        std::printf("title %s\n", qPrintable(itemProperty(service, path, "Title").toString()));
        // The ToolTip structure is read in its wire order: the icon name, an array of (width,
        // height, pixels) that is read and discarded, then the title; the rest is left unread.
        const QDBusArgument toolTip = itemProperty(service, path, "ToolTip").value<QDBusArgument>();
        QString iconName;
        QString title;
        toolTip.beginStructure();
        toolTip >> iconName;
        toolTip.beginArray();
        while (!toolTip.atEnd()) {
            toolTip.beginStructure();
            int width = 0;
            int height = 0;
            QByteArray pixels;
            toolTip >> width >> height >> pixels;
            toolTip.endStructure();
        }
        toolTip.endArray();
        toolTip >> title;
        std::printf("tooltip %s\n", qPrintable(title));
        std::printf("menu-only %s\n",
                    itemProperty(service, path, "ItemIsMenu").toBool() ? "yes" : "no");
        return 0;
    }
    if (command == "layout") {
        QList<DBusMenuLayoutItem> children;
        if (!layout(&children)) {
            return failWith("no layout");
        }
        for (const DBusMenuLayoutItem& child : children) {
            // An entry with no "enabled" property counts as enabled, and separators are never
            // marked disabled.
            const bool enabled = child.properties.value("enabled", true).toBool();
            std::printf("%s%s\n", qPrintable(titleOf(child)),
                        enabled || titleOf(child) == "---" ? "" : " [disabled]");
        }
        return 0;
    }
    if (command == "about-to-show") {
        QString service;
        QString menuPath;
        if (!menuOf(&service, &menuPath)) {
            return failWith("no menu");
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, menuPath, kMenuInterface, "AboutToShow");
        // Id 0 is the menu's root.
        call << 0;
        QElapsedTimer answered;
        answered.start();
        // As a host waits: D-Bus's own 25 seconds.
        const QDBusMessage reply = bus().call(call, QDBus::Block, 25'000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return failWith("AboutToShow: " + reply.errorMessage());
        }
        // The reply's first argument says whether the menu needs an update; a missing argument
        // prints "no".
        std::printf("update %s\nanswered in %lld ms\n",
                    reply.arguments().value(0).toBool() ? "yes" : "no",
                    static_cast<long long>(answered.elapsed()));
        return 0;
    }
    if (command == "click") {
        QList<DBusMenuLayoutItem> children;
        if (!layout(&children)) {
            return failWith("no layout");
        }
        // The first entry whose printed title matches exactly is clicked, so a separator can be
        // picked as "---".
        for (const DBusMenuLayoutItem& child : children) {
            if (titleOf(child) == arguments.value(1)) {
                QString service;
                QString menuPath;
                // The menu is looked up again for its service and path; this succeeded just before
                // in layout, and its result is not checked here.
                menuOf(&service, &menuPath);
                QDBusMessage call =
                    QDBusMessage::createMethodCall(service, menuPath, kMenuInterface, "Event");
                // Event takes the entry id, the event name, a variant payload (0 here) and a
                // timestamp (0).
                call << child.id << QString("clicked") << QVariant::fromValue(QDBusVariant(0))
                     << 0u;
                const QDBusMessage reply = bus().call(call, QDBus::Block, 30'000);
                return reply.type() == QDBusMessage::ReplyMessage
                           ? 0
                           : failWith("Event: " + reply.errorMessage());
            }
        }
        return failWith("no entry titled " + arguments.value(1));
    }
    if (command == "activate") {
        QString service;
        QString path;
        if (!firstItem(&service, &path)) {
            return failWith("no item");
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, kItemInterface, "Activate");
        // A missing or non-numeric coordinate is sent as 0.
        call << arguments.value(1).toInt() << arguments.value(2).toInt();
        const QDBusMessage reply = bus().call(call, QDBus::Block, 30'000);
        return reply.type() == QDBusMessage::ReplyMessage
                   ? 0
                   : failWith("Activate: " + reply.errorName() + ": " + reply.errorMessage());
    }
    // Reached for an unknown or missing command.
    return failWith(
        "usage: exfatbar_sni_client item|layout|about-to-show|click TITLE|activate X Y");
}
