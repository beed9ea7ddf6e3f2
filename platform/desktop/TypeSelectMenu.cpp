/*
 * Keeps what was typed while a menu is open and makes active the first enabled, visible entry
 * whose exact title begins with it. The exact title is stored on each action, because the shown
 * text has its ampersands doubled. Keys with other modifiers, and keys that are not printable, go
 * to QMenu as usual.
 */
#include "platform/desktop/TypeSelectMenu.h"

#include <QKeyEvent>

namespace {

// How long after the last key a new key starts a new search.
constexpr qint64 kTypingPauseMs = 1500;
constexpr char kTitleProperty[] = "exfatbarTitle";

}  // namespace

QString menuText(const QString& title) {
    QString text = title;
    // "Save & Eject" becomes "Save && Eject".
    return text.replace(QStringLiteral("&"), QStringLiteral("&&"));
}

QAction* TypeSelectMenu::addTitledAction(const QString& title) {
    QAction* action = addAction(menuText(title));
    action->setProperty(kTitleProperty, title);
    return action;
}

void TypeSelectMenu::keyPressEvent(QKeyEvent* event) {
    // Keypad digits count as plain keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier;
    // After a pause longer than 1.5 seconds, the next key starts a new search instead of extending
    // the old one.
    if (sinceLastKey_.isValid() && sinceLastKey_.elapsed() > kTypingPauseMs) {
        typed_.clear();
    }
    // With nothing typed, Backspace is left to QMenu.
    if (plain && event->key() == Qt::Key_Backspace && !typed_.isEmpty()) {
        typed_.chop(1);
        sinceLastKey_.start();
        selectTyped();
        event->accept();
        return;
    }
    const QString text = event->text();
    // A space only continues a search already begun; on its own it keeps its usual meaning.
    const bool printable =
        text.size() == 1 && text.at(0).isPrint() && (text.at(0) != u' ' || !typed_.isEmpty());
    if (plain && printable) {
        typed_ += text;
        sinceLastKey_.start();
        selectTyped();
        event->accept();
        return;
    }
    // Return, the arrows and Escape all reach QMenu here.
    QMenu::keyPressEvent(event);
}

void TypeSelectMenu::hideEvent(QHideEvent* event) {
    // The next opening of the menu starts with nothing typed.
    typed_.clear();
    QMenu::hideEvent(event);
}

void TypeSelectMenu::selectTyped() {
    // Without a match, the active entry stays as it was.
    for (QAction* action : actions()) {
        if (!action->isSeparator() && action->isEnabled() && action->isVisible() &&
            action->property(kTitleProperty).toString().startsWith(typed_)) {
            setActiveAction(action);
            return;
        }
    }
}
