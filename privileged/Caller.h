#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// The user the helper works for: who asked through pkexec, or root running exfatbar itself.
struct Caller {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    // The caller's home folder, with root's own symbolic links resolved.
    std::string home;

    // The user id pkexec gives in PKEXEC_UID: a decimal that fits uid_t without wrapping, with no
    // sign, space or leading zero, and not (uid_t)-1; nothing for anything else.
    static std::optional<uid_t> parseUserId(std::string_view text);
    // The caller: the user `pkexecUid` names (PKEXEC_UID, when pkexec started the helper) or else
    // root, with their home from the password database (for root running exfatbar itself, the
    // session's `home` when it is a folder of root's). Nothing, with `why` filled, when the id is
    // not a user id, the user is unknown or their home cannot be resolved.
    static std::optional<Caller> from(const char* pkexecUid, const char* home, std::string* why);
};
