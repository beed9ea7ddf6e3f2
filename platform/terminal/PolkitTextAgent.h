#pragma once

#include <sys/types.h>

#include <string>
#include <thread>

// polkit's text agent for this process, so that an action of exfatbar that needs a password
// (mounting a system disk, installing the tools) can ask for it in the terminal. pkexec's own text
// prompt does not work on Debian 12 (polkit 122: "No session for cookie"), and a terminal has no
// graphical agent. pkttyagent registers for this process only (not as a fallback: polkit uses a
// fallback agent only for a process of a logind session, and a terminal may have none); exfatbar's
// stand-ins make pkexec a child of this process, so the agent answers for them.
//
// pkttyagent writes to its controlling terminal itself, colour codes included. So it runs on a
// pseudo-terminal of this object's own, and a thread passes on what it writes, as the terminal
// front end prints any text: escape sequences dropped, any other control character in caret form.
// While it authenticates, what is typed at the terminal goes to it, and nothing of it is echoed,
// neither by the terminal nor by the agent's pseudo-terminal (a password typed before the agent
// turns its echo off would come back); only the number of an identity to choose is shown.
class PolkitTextAgent {
  public:
    // `terminal` is the terminal the password is typed at, `output` where the agent's text goes.
    explicit PolkitTextAgent(std::string tool = "/usr/bin/pkttyagent", int terminal = 0,
                             int output = 1)
        : tool_(std::move(tool)), terminal_(terminal), output_(output) {}
    PolkitTextAgent(const PolkitTextAgent&) = delete;
    PolkitTextAgent& operator=(const PolkitTextAgent&) = delete;
    // Ends the agent and its relay, and gives the terminal its echo back.
    ~PolkitTextAgent();

    // Starts the agent where it can serve: this process is not root, `terminal` is a terminal and
    // pkttyagent is installed. Returns once it has registered, or has given up (no polkit
    // daemon): false when no agent runs, with `why` filled.
    bool start(std::string* why, bool evenAsRoot = false);

  private:
    // Passes the agent's text on and the terminal's input to it, until told to stop.
    void relay();

    std::string tool_;
    int terminal_;
    int output_;
    pid_t pid_ = -1;
    int master_ = -1;
    int stop_[2] = {-1, -1};
    std::thread relay_;
};
