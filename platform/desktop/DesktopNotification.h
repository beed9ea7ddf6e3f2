#pragma once

#include <QDBusConnection>
#include <QString>

// A notification of exfatbar's on the desktop, through the desktop's notification service
// (org.freedesktop.Notifications, which Plasma, GNOME and most desktops run).
class DesktopNotification {
  public:
    // Shows `text` under exfatbar's name and icon; false when no service on `bus` answers within a
    // few seconds.
    static bool send(QDBusConnection bus, const QString& text);
};
