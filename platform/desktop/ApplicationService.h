#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <functional>

// The running program on the session bus as a desktop application is (org.freedesktop.Application
// at /org/exfatbar/exfatbar, under the name org.exfatbar.exfatbar): a second start asks it to
// open its menu instead of starting again.
class ApplicationService : public QObject {
    Q_OBJECT

  public:
    // `activate` runs when it is asked to (a click on the item, as it were).
    explicit ApplicationService(std::function<void()> activate, QObject* parent = nullptr);

    // Takes the name and exports the object on `bus`; false when the name is another's.
    bool exportOn(QDBusConnection bus);
    // Asks the program running on `bus` to open its menu; false when none answers within a few
    // seconds.
    static bool activateRunning(QDBusConnection bus);

    // For the adaptor.
    void activate();

  private:
    std::function<void()> activate_;
};

// org.freedesktop.Application on the bus, for an ApplicationService.
class ApplicationServiceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

  public:
    explicit ApplicationServiceAdaptor(ApplicationService* service);

  public slots:
    void Activate(const QVariantMap& platformData);

  private:
    ApplicationService* service_;
};
