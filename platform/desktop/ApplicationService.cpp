/*
 * Puts the running program on the session bus under a fixed name and object path, with the
 * org.freedesktop.Application interface, so that a second start can reach it. exportOn registers
 * the object, then takes the name. activateRunning is the second start's side: it checks that the
 * name has an owner, then calls Activate. On the running side, the adaptor's Activate slot
 * forwards to activate(), which queues the stored callback.
 */
#include "platform/desktop/ApplicationService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>

namespace {

constexpr char kName[] = "org.exfatbar.exfatbar";
constexpr char kPath[] = "/org/exfatbar/exfatbar";
constexpr char kInterface[] = "org.freedesktop.Application";

}  // namespace

ApplicationService::ApplicationService(std::function<void()> activate, QObject* parent)
    : QObject(parent), activate_(std::move(activate)) {
    // The adaptor's parent is this service, so it lives as long as the service does;
    // ExportAdaptors in exportOn publishes it.
    new ApplicationServiceAdaptor(this);
}

bool ApplicationService::exportOn(QDBusConnection bus) {
    // The object is registered before the name is taken, so a caller who finds the name also finds
    // the path answering.
    return bus.registerObject(kPath, this, QDBusConnection::ExportAdaptors) &&
           bus.registerService(kName);
}

bool ApplicationService::activateRunning(QDBusConnection bus) {
    // When the bus is not connected or nobody owns the name, no call is made and the result is
    // false.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kName)) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kName, kPath, kInterface, "Activate");
    // Activate takes a platform-data dictionary; an empty one is sent.
    call << QVariantMap();
    // Waits at most 5000 ms; an error reply or a timeout gives false.
    return bus.call(call, QDBus::Block, 5'000).type() == QDBusMessage::ReplyMessage;
}

void ApplicationService::activate() {
    // Answered first: the menu runs its own event loop until it closes.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A service built with an empty function ignores activation.
            if (activate_) {
                activate_();
            }
        },
        Qt::QueuedConnection);
}

ApplicationServiceAdaptor::ApplicationServiceAdaptor(ApplicationService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

void ApplicationServiceAdaptor::Activate(const QVariantMap&) {
    service_->activate();
}
