#pragma once

#include <QElapsedTimer>
#include <QMenu>
#include <QString>

// A menu in which typing the beginning of an entry's title selects that entry, as in the menus of
// macOS: the keyboard reaches an entry by what it says, wherever it stands. Return then chooses
// it. What was typed is forgotten after a pause.
class TypeSelectMenu : public QMenu {
  public:
    using QMenu::QMenu;

    // Adds an entry that shows `title` exactly: an "&" in it is no shortcut mark.
    QAction* addTitledAction(const QString& title);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // Makes the first enabled entry whose title begins with what was typed the active one.
    void selectTyped();

    QString typed_;
    QElapsedTimer sinceLastKey_;
};

// `title` as a menu text shows it: every "&" doubled, so that none becomes a shortcut mark.
QString menuText(const QString& title);
