/*
 * Asks the freedesktop notification service, with one blocking Notify call, to show a message.
 */
#include "platform/desktop/DesktopNotification.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

bool DesktopNotification::send(QDBusConnection bus, const QString& text) {
    // Returns false at once when there is no bus to send on, rather than waiting on a call that
    // cannot go out.
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (the
    // server's own).
    call << QString("exfatbar") << 0u << QString("org.exfatbar.exfatbar") << QString("exfatbar")
         << text << QStringList() << QVariantMap() << -1;
    // Waits at most 3000 ms; a timeout or an error reply makes the result false, so a missing
    // server only delays the caller.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
