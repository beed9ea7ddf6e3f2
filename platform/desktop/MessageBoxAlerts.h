#pragma once

#include "platform/AlertPresenter.h"

// Alerts as modal message boxes with the alert's message, informative text and buttons.
class MessageBoxAlerts : public AlertPresenter {
  public:
    void runModal(const Alert& alert) override;
};
