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

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/InstalledTools.h"
#include "privileged/ExfatbarHelper.h"
#include "privileged/SafePath.h"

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

// The caller and their home, or nothing with `why` filled.
std::optional<ExfatbarHelper::Caller> caller(std::string* why) {
    uid_t uid = ::getuid();
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    const bool throughPkexec = pkexecUid != nullptr;
    if (throughPkexec) {
        const std::string text = pkexecUid;
        if (text.empty() || text.size() > 10 ||
            text.find_first_not_of("0123456789") != std::string::npos) {
            *why = "PKEXEC_UID is not a user id";
            return std::nullopt;
        }
        uid = static_cast<uid_t>(std::stoul(text));
    }
    const passwd* entry = ::getpwuid(uid);
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_name == nullptr) {
        *why = "user " + std::to_string(uid) + " is not in the password database";
        return std::nullopt;
    }
    ExfatbarHelper::Caller found;
    found.uid = uid;
    found.gid = entry->pw_gid;
    found.name = entry->pw_name;
    std::string home = entry->pw_dir;
    // Root running exfatbar itself uses the home that program uses: HOME when it names a folder
    // of root's, as it does in a root session; never a user's HOME passed on by sudo -E.
    if (!throughPkexec && uid == 0) {
        struct stat status {};
        const char* session = std::getenv("HOME");
        if (session != nullptr && session[0] == '/' && ::stat(session, &status) == 0 &&
            S_ISDIR(status.st_mode) && status.st_uid == 0) {
            home = session;
        }
    }
    const std::optional<std::string> canonical = resolveRootControlledPath(home, why);
    if (!canonical) {
        *why = "the home folder of " + found.name + ": " + *why;
        return std::nullopt;
    }
    found.home = *canonical;
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0 || ::getuid() != 0) {
        std::fputs("exfatbar-helper runs as root only: it is started through pkexec\n", stderr);
        return 3;
    }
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
        const int status = ExfatbarHelper(ExfatbarHelper::Caller{}, kInstalledMountExfat)
                               .installTools(EXFATBAR_INSTALLED_TOOLS_DIR, &message);
        if (!message.empty()) {
            std::printf("%s\n", message.c_str());
        }
        return status;
    }
    std::string why;
    const std::optional<ExfatbarHelper::Caller> who = caller(&why);
    if (!who) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    ExfatbarHelper helper(*who, kInstalledMountExfat);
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
