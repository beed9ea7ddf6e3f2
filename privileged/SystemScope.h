#pragma once

#include <string>
#include <vector>

// Where the FUSE driver of a volume runs: outside the session of the user who asked for the mount.
// pkexec starts the helper in the caller's session (its cgroup, session-N.scope), and whatever
// ends that session's processes (a logout where KillUserProcesses=yes, loginctl
// terminate-session, systemd-oomd) would end a driver left there, and with it the volume, writes
// in flight included. So the driver runs as the system's own service does: under systemd, in a
// transient scope of its own in system.slice (systemd-run --scope, which joins the scope and then
// runs the driver in its own place); without systemd, in exfatbar's own cgroup at the top of the
// cgroup-v2 hierarchy. Where neither can be had (no cgroup v2), it stays where it is.
class SystemScope {
  public:
    struct Places {
        // Present where systemd manages the system (what sd_booted() tests).
        std::string systemdSystem = "/run/systemd/system";
        std::string systemdRun = "/usr/bin/systemd-run";
        // Where the cgroup-v2 hierarchy may be mounted: the first that is cgroup2 counts.
        std::vector<std::string> cgroupRoots = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
    };

    SystemScope();
    explicit SystemScope(Places places);

    // The command line that runs `command` (a program's path first) for the volume `name`
    // ("sdb1") in its own scope under systemd; `command` itself otherwise. Never fails.
    std::vector<std::string> commandFor(const std::string& name,
                                        const std::vector<std::string>& command) const;
    // In the driver's process, before its exec: joins exfatbar's own cgroup, made where missing,
    // where that is how drivers are placed. Nothing is reported: a driver that could not move
    // still mounts, in the caller's session.
    void enter() const;
    // Removes exfatbar's own cgroup once no driver is left in it; nothing when others are.
    void removeIfEmpty() const;

    // exfatbar's own cgroup, or empty where it is not used.
    const std::string& cgroup() const { return cgroup_; }
    bool underSystemd() const { return underSystemd_; }

  private:
    Places places_;
    bool underSystemd_ = false;
    std::string cgroup_;
};
