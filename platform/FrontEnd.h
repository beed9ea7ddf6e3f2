#pragma once

#include <QString>

class AlertPresenter;
class Application;

// The user interface the program runs in: an application with its status bar, and its alerts.
// The desktop front end shows a tray icon and message boxes; the terminal front end prints them.
class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    // The application with its status bar; never fails once the front end exists.
    virtual Application& application() = 0;
    // Modal alerts; never fails once the front end exists.
    virtual AlertPresenter& alerts() = 0;
    // Asks the program already running for this user in this session to open its menu, as a
    // click on its item would; false when none answers (or the front end has no way to ask).
    virtual bool openRunningProgramsMenu() = 0;
    // Shows `text` as a desktop notification of exfatbar's; false when no notification service
    // answers (or the front end has none).
    virtual bool notify(const QString& text) = 0;
};
