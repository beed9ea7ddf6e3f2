/*
 * Shows an alert as text: the message, the informative text only when it is not empty, and the
 * default button, each escaped by terminalText, then waits for input.
 */
#include "platform/terminal/TerminalAlerts.h"

#include "platform/terminal/TerminalText.h"

void TerminalAlerts::runModal(const Alert& alert) {
    std::fprintf(output_, "\n!! %s\n", terminalText(alert.messageText, false).constData());
    if (!alert.informativeText.isEmpty()) {
        std::fprintf(output_, "%s\n", terminalText(alert.informativeText, true).constData());
    }
    std::fprintf(output_, "[%s] press Enter\n",
                 terminalText(alert.defaultButton, false).constData());
    std::fflush(output_);
    // Whatever was typed before Enter is read and dropped, and the end of the input also returns.
    for (int c = std::fgetc(input_); c != EOF && c != '\n'; c = std::fgetc(input_)) {
    }
}
