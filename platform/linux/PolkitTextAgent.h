#pragma once

#include <sys/types.h>

#include <string>

// polkit's text agent for this process, so that an action of exfatbar that needs a password
// (mounting a system disk, installing the tools) can ask for it in the terminal. pkexec's own text
// prompt does not work on Debian 12 (polkit 122: "No session for cookie"), and a terminal has no
// graphical agent. pkttyagent runs in this terminal's foreground group, so it may read the
// password, and registers for this process only (not as a fallback: polkit uses a fallback agent
// only for a process of a logind session, and a terminal may have none). exfatbar's stand-ins make
// pkexec a child of this process, so the agent answers for them.
class PolkitTextAgent {
  public:
    explicit PolkitTextAgent(std::string tool = "/usr/bin/pkttyagent") : tool_(std::move(tool)) {}
    PolkitTextAgent(const PolkitTextAgent&) = delete;
    PolkitTextAgent& operator=(const PolkitTextAgent&) = delete;
    // Ends the agent.
    ~PolkitTextAgent();

    // Starts the agent where it can serve: this process is not root, its standard input is a
    // terminal and pkttyagent is installed. Returns once it has registered, or has given up
    // (no polkit daemon): false when no agent runs, with `why` filled.
    bool start(std::string* why);

  private:
    std::string tool_;
    pid_t pid_ = -1;
};
