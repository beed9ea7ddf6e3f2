// exfatbar's privileged helper: the root steps of mounting and ejecting for the user at the
// desktop, started through pkexec (each verb is a polkit action of its own) or directly by root.
//
//   exfatbar-helper mount DEVICE MOUNTPOINT          removable partitions
//   exfatbar-helper mount-system DEVICE MOUNTPOINT   any partition (administrator)
//   exfatbar-helper unmount MOUNTPOINT
//   exfatbar-helper force-unmount MOUNTPOINT         a volume whose disk has gone
//   exfatbar-helper detach DEVICE                    the caller's own mounts of a partition
//   exfatbar-helper detach-system DEVICE             any mount of a partition (administrator)
//   exfatbar-helper install-tools                    the exFAT tools of root's own tools folder
//                                                    into /usr/local/sbin (administrator)
//
// The caller is PKEXEC_UID (pkexec sets it), or root itself; their home comes from the password
// database. Exit status 0 on success, 1 when refused or failed (one line says why), 2 for a
// wrong command line, 3 when not run as root, 4 when only the verb's administrator's form may do
// it: never pkexec's own 126 and 127.
//
// It starts with nothing but descriptors 0 to 2 (as pkexec leaves a program), and with TERM, INT,
// HUP and QUIT held back: pkexec sends TERM when its caller dies (the stand-in cut off, exfatbar
// quit, the session ending), and the helper then undoes what it began at its next step and ends,
// instead of leaving a volume where no verb reaches it. A reader that has gone (a closed pipe)
// makes a write fail instead of ending the helper half-way.

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/InstalledTools.h"
#include "privileged/ExfatbarHelper.h"

namespace {

int usage() {
    std::fputs(
        "usage: exfatbar-helper mount|mount-system DEVICE MOUNTPOINT\n"
        "       exfatbar-helper unmount|force-unmount MOUNTPOINT\n"
        "       exfatbar-helper detach|detach-system DEVICE\n"
        "       exfatbar-helper install-tools\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0 || ::getuid() != 0) {
        std::fputs("exfatbar-helper runs as root only: it is started through pkexec\n", stderr);
        return 3;
    }
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        sigaddset(&held, signal);
    }
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    ::umask(022);
    const std::string verb = argc > 1 ? argv[1] : "";
    const bool noArgument = argc == 2;
    const bool oneArgument = argc == 3;
    const bool twoArguments = argc == 4;
    if (!(((verb == "mount" || verb == "mount-system") && twoArguments) ||
          ((verb == "unmount" || verb == "force-unmount" || verb == "detach" ||
            verb == "detach-system") &&
           oneArgument) ||
          (verb == "install-tools" && noArgument))) {
        return usage();
    }
    std::string message;
    if (verb == "install-tools") {
        // Nothing of the caller's is read: the tools come from root's own folder.
        const int status =
            ExfatbarHelper(Caller{}).installTools(EXFATBAR_INSTALLED_TOOLS_DIR, &message);
        if (!message.empty()) {
            std::printf("%s\n", message.c_str());
        }
        return status;
    }
    std::string why;
    const std::optional<Caller> who =
        Caller::from(std::getenv("PKEXEC_UID"), std::getenv("HOME"), &why);
    if (!who) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    ExfatbarHelper helper(*who);
    int status = 1;
    if (verb == "mount" || verb == "mount-system") {
        status = helper.mount(argv[2], argv[3], verb == "mount-system", &message);
    } else if (verb == "unmount" || verb == "force-unmount") {
        status = helper.unmount(argv[2], verb == "force-unmount", &message);
    } else {
        status = helper.detach(argv[2], verb == "detach-system", &message);
    }
    if (!message.empty()) {
        std::printf("%s\n", message.c_str());
    }
    return status;
}
