/*
 * Drives a status bar in a terminal. run calls the launch callback, then loops: it prints the
 * item's title and waits for a line, and each line clicks the single item, whose action may show a
 * menu through popUpStatusItemMenu. The loop ends when terminate clears running_, or when the end
 * of the input is seen, either by the loop's own read or by a menu prompt, which sets inputEnded_.
 */
#include "platform/terminal/TerminalApplication.h"

#include "platform/terminal/TerminalText.h"

#include <QByteArray>
#include <QList>

#include <string>

namespace {

// One line of input without its line break; nothing at the end of the input.
std::optional<std::string> readLine(std::FILE* input) {
    // A last line with no line break is still returned, and only the end of the input with nothing
    // read gives nothing, so an empty line is an empty string.
    std::string line;
    for (int c = std::fgetc(input); c != '\n'; c = std::fgetc(input)) {
        if (c == EOF) {
            if (line.empty()) {
                return std::nullopt;
            }
            break;
        }
        line += static_cast<char>(c);
    }
    // A CRLF line such as "2\r\n" reads as "2".
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace

class TerminalApplication::Item : public StatusItem {
  public:
    Item(TerminalApplication& application) : application_(application) {}

    void setTitle(const QString& title) override { title_ = title; }
    void setHighlightMode(bool) override {}
    void setAction(std::function<void()> action) override { action_ = std::move(action); }
    // The terminal reports clicks itself; the menu is always built by the click's action.
    void setMenuSource(std::function<StatusMenu(MenuOccasion)>,
                       std::function<void(const MenuEntry&)>) override {}

    // Only actionable entries get numbers, and `numbered` maps each shown number back to its index
    // in menu.entries. With entries [header, A, separator, B], A is 1 for index 1 and B is 2 for
    // index 3.
    std::optional<qsizetype> popUpStatusItemMenu(const StatusMenu& menu) override {
        std::FILE* out = application_.output_;
        QList<qsizetype> numbered;
        for (qsizetype i = 0; i < menu.entries.size(); ++i) {
            const MenuEntry& entry = menu.entries[i];
            if (entry.isSeparator) {
                std::fputs("    ----------------\n", out);
            } else if (entry.isActionable()) {
                numbered.append(i);
                std::fprintf(out, "%3lld) %s\n", static_cast<long long>(numbered.size()),
                             terminalText(entry.title, false).constData());
            } else {
                std::fprintf(out, "     %s\n", terminalText(entry.title, false).constData());
            }
        }
        for (;;) {
            std::fprintf(out, "Choose 1-%lld (Enter closes the menu): ",
                         static_cast<long long>(numbered.size()));
            std::fflush(out);
            const std::optional<std::string> line = readLine(application_.input_);
            if (!line) {
                // Recorded so that run's loop stops once the action returns, as after Quit; the
                // line break ends the unfinished prompt line.
                application_.inputEnded_ = true;
                std::fputs("\n", out);
                return std::nullopt;
            }
            // A blank line, or one of spaces and tabs only, closes the menu without a choice.
            if (line->find_first_not_of(" \t") == std::string::npos) {
                return std::nullopt;
            }
            bool isNumber = false;
            // Anything that is not a whole number from 1 to the count reprints the prompt, so the
            // loop ends only on a choice, a blank line or the end of the input; with no numbered
            // entries, no number is accepted.
            const int choice = QByteArray::fromStdString(*line).trimmed().toInt(&isNumber);
            if (isNumber && choice >= 1 && choice <= numbered.size()) {
                return numbered[choice - 1];
            }
            std::fprintf(out, "No entry %s.\n",
                         terminalText(QString::fromStdString(*line), false).constData());
        }
    }

    void click() {
        if (action_) {
            action_();
        }
    }
    const QString& title() const { return title_; }

  private:
    TerminalApplication& application_;
    QString title_;
    std::function<void()> action_;
};

TerminalApplication::TerminalApplication(std::FILE* input, std::FILE* output)
    : input_(input), output_(output) {}

TerminalApplication::~TerminalApplication() = default;

// The length is ignored: the first call creates the item, and later calls return that same item.
StatusItem* TerminalApplication::statusItemWithLength(double) {
    if (!item_) {
        item_ = std::make_unique<Item>(*this);
    }
    return item_.get();
}

void TerminalApplication::run(const std::function<void()>& didFinishLaunching) {
    // Set before the callback, so a terminate during launching skips the loop.
    running_ = true;
    didFinishLaunching();
    bool first = true;
    while (running_ && !inputEnded_) {
        std::fprintf(output_, "\n%s\n",
                     terminalText(item_ ? item_->title() : QString(), false).constData());
        if (first) {
            std::fputs("(Enter opens the menu; the end of the input quits)\n", output_);
            first = false;
        }
        std::fflush(output_);
        // Any line counts as Enter, whatever it says.
        if (!readLine(input_)) {
            break;
        }
        if (item_) {
            item_->click();
        }
    }
    running_ = false;
}

void TerminalApplication::terminate() {
    running_ = false;
}
