#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "platform/desktop/TypeSelectMenu.h"
#include "tests/Printers.h"

namespace {

TEST(TypeSelectMenu, MenuTextsShowTitlesExactly) {
    struct Case {
        QString title;
        QString text;
    };
    // An "&" would otherwise vanish and underline the next letter as a shortcut.
    const Case cases[] = {
        {"Mount: disk3s1 (7.5 GB)", "Mount: disk3s1 (7.5 GB)"},
        {"Eject: a&b", "Eject: a&&b"},
        {"&&", "&&&&"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menuText(c.title), c.text);
    }
}

// Types `text` into `menu` one key at a time, as a keyboard does.
void type(TypeSelectMenu& menu, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&menu, &press);
    }
}

QString activeTitle(const TypeSelectMenu& menu) {
    return menu.activeAction() != nullptr ? menu.activeAction()->text() : QString("(none)");
}

TEST(TypeSelectMenu, TypingTheBeginningOfATitleSelectsItsEntry) {
    struct Case {
        const char* typed;
        QString selected;
    };
    const Case cases[] = {
        {"Q", "Quit"},
        {"Mount: loop1p1", "Mount: loop1p10 (66.1 MB)"},
        {"Mount: loop1p1 (", "Mount: loop1p1 (33.6 MB)"},
        {"Eject", "Eject: a&&b (0.1/0.1 GB free)"},
        {"Eject: a&b", "Eject: a&&b (0.1/0.1 GB free)"},
        // Headers and the nothing-found entry are disabled: never selected.
        {"Mount", "Mount: loop1p10 (66.1 MB)"},
        // Nothing begins so: nothing is selected.
        {"Xylophone", "(none)"},
        // A space before anything was typed keeps its usual meaning and starts no search.
        {" Quit", "Quit"},
    };
    for (const Case& c : cases) {
        TypeSelectMenu menu;
        menu.addTitledAction("Eject")->setEnabled(false);
        menu.addTitledAction("Eject: a&b (0.1/0.1 GB free)");
        menu.addSeparator();
        menu.addTitledAction("Mount")->setEnabled(false);
        menu.addTitledAction("Mount: loop1p10 (66.1 MB)");
        menu.addTitledAction("Mount: loop1p1 (33.6 MB)");
        menu.addSeparator();
        menu.addTitledAction("Quit");
        type(menu, c.typed);
        EXPECT_EQ(activeTitle(menu), c.selected) << c.typed;
    }
}

TEST(TypeSelectMenu, BackspaceTakesBackTheLastTypedKey) {
    TypeSelectMenu menu;
    menu.addTitledAction("Mount: sdb1 (1.0 GB)");
    menu.addTitledAction("Mount: sdc1 (2.0 GB)");
    type(menu, "Mount: sdc");
    EXPECT_EQ(activeTitle(menu), "Mount: sdc1 (2.0 GB)");
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(&menu, &backspace);
    QApplication::sendEvent(&menu, &backspace);
    EXPECT_EQ(activeTitle(menu), "Mount: sdb1 (1.0 GB)");
}

}  // namespace
