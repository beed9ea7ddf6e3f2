/*
 * Works out which user the privileged helper acts for, from PKEXEC_UID and the password database,
 * and resolves that user's home folder through resolveRootControlledPath.
 */
#include "privileged/Caller.h"

#include <charconv>
#include <limits>

#include <pwd.h>
#include <sys/stat.h>

#include "privileged/SafePath.h"

std::optional<uid_t> Caller::parseUserId(std::string_view text) {
    // Rejects empty text, a leading zero other than "0" itself, and any non-digit, so "+5", " 5"
    // and "007" all fail, while "0" is root.
    if (text.empty() || (text.size() > 1 && text.front() == '0') ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    uid_t uid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    // from_chars reports a value too large for uid_t as an error; the largest value, (uid_t)-1, is
    // refused as well.
    if (error != std::errc() || end != text.data() + text.size() ||
        uid == std::numeric_limits<uid_t>::max()) {
        return std::nullopt;
    }
    return uid;
}

std::optional<Caller> Caller::from(const char* pkexecUid, const char* home, std::string* why) {
    uid_t uid = 0;
    // Without PKEXEC_UID, the caller is root, uid 0.
    if (pkexecUid != nullptr) {
        const std::optional<uid_t> parsed = parseUserId(pkexecUid);
        if (!parsed) {
            *why = "PKEXEC_UID is not a user id";
            return std::nullopt;
        }
        uid = *parsed;
    }
    const passwd* entry = ::getpwuid(uid);
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_name == nullptr) {
        *why = "user " + std::to_string(uid) + " is not in the password database";
        return std::nullopt;
    }
    Caller found;
    found.uid = uid;
    found.gid = entry->pw_gid;
    found.name = entry->pw_name;
    std::string folder = entry->pw_dir;
    // Root running exfatbar itself uses the home that program uses: HOME when it names a folder
    // of root's, as it does in a root session; never a user's HOME passed on by sudo -E.
    if (pkexecUid == nullptr && uid == 0 && home != nullptr) {
        struct stat status {};
        // HOME must be absolute and name an existing directory owned by root; otherwise the
        // password database's home stays.
        if (home[0] == '/' && ::stat(home, &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_uid == 0) {
            folder = home;
        }
    }
    const std::optional<std::string> canonical = resolveRootControlledPath(folder, why);
    // The resolver's reason is kept, with the user's name put before it.
    if (!canonical) {
        *why = "the home folder of " + found.name + ": " + *why;
        return std::nullopt;
    }
    found.home = *canonical;
    return found;
}
