/*
 * Shows an alert as a blocking warning box and returns once it closes.
 */
#include "platform/desktop/MessageBoxAlerts.h"

#include <QMessageBox>
#include <QPushButton>

void MessageBoxAlerts::runModal(const Alert& alert) {
    QMessageBox box;
    box.setWindowTitle("exFAT");
    box.setIcon(QMessageBox::Warning);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    box.setTextFormat(Qt::PlainText);
    // Empty titles are skipped. Every button has AcceptRole, so any of them closes the box and the
    // choice is not reported; with none given, QMessageBox adds its own OK.
    for (const QString& button : {alert.defaultButton, alert.alternateButton, alert.otherButton}) {
        if (!button.isEmpty()) {
            box.addButton(button, QMessageBox::AcceptRole);
        }
    }
    box.exec();
}
