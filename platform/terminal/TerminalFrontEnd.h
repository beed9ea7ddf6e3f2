#pragma once

#include <cstdio>

#include "platform/FrontEnd.h"
#include "platform/terminal/TerminalAlerts.h"
#include "platform/terminal/TerminalApplication.h"

// The terminal front end, for machines without a graphical session: the status item, its menus
// and the alerts are printed on `output`, and the user answers on `input`.
class TerminalFrontEnd : public FrontEnd {
  public:
    TerminalFrontEnd(std::FILE* input, std::FILE* output)
        : application_(input, output), alerts_(input, output) {}

    Application& application() override { return application_; }
    AlertPresenter& alerts() override { return alerts_; }
    // A terminal has nobody to ask.
    bool openRunningProgramsMenu() override { return false; }
    bool notify(const QString&) override { return false; }

  private:
    TerminalApplication application_;
    TerminalAlerts alerts_;
};
