/*
 * Fits the front-end interface to the desktop: it owns the tray application and uses message boxes
 * for alerts. It passes running-program activation and notifications to session-bus services,
 * returning their results unchanged.
 */
#pragma once

#include <memory>

#include <QDBusConnection>

#include "platform/FrontEnd.h"
#include "platform/desktop/ApplicationService.h"
#include "platform/desktop/DesktopNotification.h"
#include "platform/desktop/MessageBoxAlerts.h"
#include "platform/desktop/TrayApplication.h"

// The desktop front end: a tray icon and message boxes.
class DesktopFrontEnd : public FrontEnd {
  public:
    explicit DesktopFrontEnd(std::unique_ptr<TrayApplication> application)
        : application_(std::move(application)) {}

    Application& application() override { return *application_; }
    AlertPresenter& alerts() override { return alerts_; }
    bool openRunningProgramsMenu() override {
        return ApplicationService::activateRunning(QDBusConnection::sessionBus());
    }
    bool notify(const QString& text) override {
        return DesktopNotification::send(QDBusConnection::sessionBus(), text);
    }

  private:
    // Owned here; application() hands out a reference that stays valid while this front end lives.
    std::unique_ptr<TrayApplication> application_;
    MessageBoxAlerts alerts_;
};
