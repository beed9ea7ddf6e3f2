#pragma once

#include <functional>
#include <string>
#include <vector>

// How the stand-ins reach the privileged helper. As root, they run the helper that lies beside
// them (in a build tree), or else the installed one, and wait for it. Any other user's stand-in
// becomes pkexec with the helper installed at `installedHelper` (the path the polkit policy names):
// pkexec then is a child of exfatbar itself, so that the authentication agent exfatbar started for
// its own process (a terminal's pkttyagent) answers it. A second process passes the output on and
// puts pkexec's own refusals into one clear line each.
class HelperClient {
  public:
    explicit HelperClient(std::string installedHelper)
        : installedHelper_(std::move(installedHelper)) {}

    // Runs `verb` with `arguments`; what the helper prints reaches this process's output. As root
    // it returns the helper's exit status; otherwise it does not return (this process becomes
    // pkexec) unless pkexec or the helper cannot be started, when it prints why and returns 1.
    int run(const std::string& verb, const std::vector<std::string>& arguments);

    // What to add, on a line of its own, after a line the helper printed (for pkexec's road; the
    // text is made by this process, as the user). Empty for nothing.
    void setLineNote(std::function<std::string(const std::string& line)> note) {
        note_ = std::move(note);
    }

  private:
    int runAsRoot(const std::vector<std::string>& argv);
    std::string installedHelper_;
    std::function<std::string(const std::string& line)> note_;
};

// pkexec's line `line` as the one line exfatbar shows for it, or `line` itself when it is none of
// pkexec's refusals; the empty text for the lines of a refusal that add nothing.
std::string explainPkexecLine(const std::string& line, const std::string& verb);
