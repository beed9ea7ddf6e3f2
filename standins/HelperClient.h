#pragma once

#include <functional>
#include <string>
#include <vector>

// How the stand-ins reach the privileged helper. As root, they run the helper that lies beside
// them (in a build tree), or else the installed one, and wait for it. Any other user's stand-in
// goes through pkexec with the helper installed at `installedHelper` (the path the polkit policy
// names).
//
// A request that may ask for a password is made by pkexec in this very process (it becomes
// pkexec), so that pkexec is a child of exfatbar itself and the authentication agent exfatbar
// started for its own process (a terminal's pkttyagent) answers it; a second process passes the
// output on and puts pkexec's own refusals into one clear line each. Where the stand-in guessed
// that a password-free right will do but the helper may find otherwise (a partition that is not
// removable after all), the password-free request goes first in a child of this process, which
// polkit grants without asking anybody in an active session; only if the helper then says the
// administrator's verb is needed, or nobody could be asked for that child, does this process
// become pkexec for the request that asks.
class HelperClient {
  public:
    explicit HelperClient(std::string installedHelper, std::string pkexec = "/usr/bin/pkexec",
                          bool asRoot = isRoot())
        : installedHelper_(std::move(installedHelper)),
          pkexec_(std::move(pkexec)),
          asRoot_(asRoot) {}

    // Runs `verb` with `arguments`; what the helper prints reaches this process's output. When the
    // helper refuses `verb` because only `administratorsVerb` (not empty) may do it, that verb is
    // asked for instead. As root it returns the helper's exit status; otherwise it returns the
    // status of a request that asked nobody, or does not return (this process becomes pkexec)
    // unless pkexec or the helper cannot be started, when it prints why and returns 1.
    int run(const std::string& verb, const std::vector<std::string>& arguments,
            const std::string& administratorsVerb = std::string());

    // What to add, on a line of its own, after a line the helper printed (for pkexec's road; the
    // text is made by this process, as the user). Empty for nothing.
    void setLineNote(std::function<std::string(const std::string& line)> note) {
        note_ = std::move(note);
    }

  private:
    static bool isRoot();
    int runAsRoot(const std::vector<std::string>& argv);
    // pkexec's command line for `verb` with `arguments`.
    std::vector<std::string> pkexecCommand(const std::string& verb,
                                           const std::vector<std::string>& arguments) const;
    // Runs pkexec for `verb` in a child, without anyone to ask but the agent of the whole session:
    // its exit status, and in `output` what it printed.
    int requestInChild(const std::string& verb, const std::vector<std::string>& arguments,
                       std::string* output);
    // This process becomes pkexec for `verb`; returns 1 only when that cannot be done.
    int becomePkexec(const std::string& verb, const std::vector<std::string>& arguments);

    std::string installedHelper_;
    std::string pkexec_;
    bool asRoot_;
    std::function<std::string(const std::string& line)> note_;
};

// pkexec's line `line` as the one line exfatbar shows for it, or `line` itself when it is none of
// pkexec's refusals; the empty text for the lines of a refusal that add nothing.
std::string explainPkexecLine(const std::string& line, const std::string& verb);
