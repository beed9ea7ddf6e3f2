/*
 * Checks that text bound for the terminal shows its control characters in visible notation.
 * terminalText is tested on its own first. Then TerminalApplication and TerminalAlerts print a
 * menu and an alert into temporary files, and the whole output is read back and searched.
 */
#include <gtest/gtest.h>

#include <QString>

#include <cstdio>
#include <string>

#include "platform/StatusItem.h"
#include "platform/terminal/TerminalAlerts.h"
#include "platform/terminal/TerminalApplication.h"
#include "platform/terminal/TerminalText.h"
#include "tests/FakePlatform.h"

namespace {

TEST(TerminalText, NoControlCharacterReachesTheTerminalRaw) {
    struct Case {
        QString text;
        bool keepLineBreaks;
        QByteArray shown;
    };
    const Case cases[] = {
        {"Mount: sdb1 (7.5 GB)", false, "Mount: sdb1 (7.5 GB)"},
        {U(u"\u5199\u771f it's \"x\""), false, "\xe5\x86\x99\xe7\x9c\x9f it's \"x\""},
        {"\x1b]0;owned\x07", false, "^[]0;owned^G"},
        {"\x1b[2J\x1b[H", true, "^[[2J^[[H"},
        {"a\nb\r\n", true, "a\nb^M\n"},
        {"a\nb", false, "a^Jb"},
        {"tab\there", false, "tab\there"},
        {QString("nul") + QChar(0) + "x\x7f", false, "nul^@x^?"},
        {U(u"c1\u0085\u009b31m"), false, "c1\\u{0085}\\u{009B}31m"},
        {U(u"evil\u202Etxt.exe\u2028next"), false, "evil\\u{202E}txt.exe\\u{2028}next"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalText(c.text, c.keepLineBreaks), c.shown) << c.text;
    }
}

// What the terminal front end prints for a menu and an alert with hostile texts.
TEST(TerminalFrontEnd, MenusAndAlertsPrintNoEscapeSequence) {
    std::FILE* input = std::tmpfile();
    std::FILE* output = std::tmpfile();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    // The input is empty lines, so the menu's read finds Enter and closes the menu without a
    // choice.
    std::fputs("\n\n", input);
    std::rewind(input);

    TerminalApplication application(input, output);
    TerminalAlerts alerts(input, output);
    StatusItem* item = application.statusItemWithLength(-1);
    item->setTitle("exFAT");
    StatusMenu menu;
    MenuEntry eject;
    eject.title = "Eject: x (\x1b[31mred\x1b[0m)";
    eject.action = MenuAction::Unmount;
    menu.addItem(eject);
    EXPECT_FALSE(item->popUpStatusItemMenu(menu).has_value()) << "Enter closes the menu";
    alerts.runModal(
        {"Failed to eject", "OK", "", "", "/home/u/exfat-volumes/\x1b]0;x\x07\n\numount: busy"});

    // The output is flushed before rewinding so that the reads see everything written.
    std::fflush(output);
    std::rewind(output);
    std::string printed;
    char buffer[4096];
    for (size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, output)) > 0;) {
        printed.append(buffer, got);
    }
    std::fclose(input);
    std::fclose(output);
    EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\x07'), std::string::npos) << printed;
    // Menu entries are printed numbered from 1.
    EXPECT_NE(printed.find("1) Eject: x (^[[31mred^[[0m)"), std::string::npos) << printed;
    // The alert keeps its line breaks, while the escape sequence inside it turns into caret
    // notation.
    EXPECT_NE(printed.find("/home/u/exfat-volumes/^[]0;x^G\n\numount: busy"), std::string::npos)
        << printed;
}

}  // namespace
