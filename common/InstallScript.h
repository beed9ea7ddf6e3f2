#pragma once

#include <string>
#include <string_view>

#include "common/InstalledTools.h"

// Plain C++ (no Qt), shared by the controller and the privileged helper: the one shell script that
// installs the exFAT tools from a tools folder into /usr/local/sbin, run as root by /bin/sh -c.
//
// On some systems others may write in /usr/local/sbin (Debian's traditional root:staff 2775), so
// root never acts there on a name after someone else could have replaced what it names:
// - each tool is first given its mode 755 in a folder of root's own (mktemp -d, in the sticky
//   /tmp), where nobody else can swap a name;
// - it is then copied into /usr/local/sbin by cp --remove-destination, which removes what stands
//   at the name (a planted link itself, never its target) and creates its file exclusively
//   (O_CREAT|O_EXCL: a link planted meanwhile makes it fail instead of being followed), with the
//   mode of the file it copies and nothing done to the name afterwards;
// - a link replaces a link, even one to a folder, and refuses a folder (ln -sfT makes it under a
//   name of its own and renames it over the old one).
// A link planted in /usr/local/sbin can thus neither have root overwrite its target, nor change its
// target's mode, nor have root's files made inside the folder it leads to.

// The install script for the tools folder `folder`. Each of the six places of the folder stands
// between single quotes; a quote in the folder's path must not end the quoting early and let the
// rest of the path run as commands, so each becomes '\'' (close, escaped quote, reopen). A path
// without quotes goes in unchanged.
inline std::string installScriptForToolsFolder(std::string_view folder) {
    std::string quoted;
    for (const char c : folder) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    std::string script =
        "set -e; umask 022; mkdir -p /usr/local/sbin; staged=$(mktemp -d); "
        "trap 'rm -rf \"$staged\"' EXIT; install -m 755";
    for (const char* tool : kExfatTools) {
        script += " '" + quoted + "/" + tool + "'";
    }
    script += " \"$staged\"/; cp --remove-destination";
    for (const char* tool : kExfatTools) {
        script += std::string(" \"$staged\"/") + tool;
    }
    script +=
        " /usr/local/sbin/; ln -sfT mount.exfat-fuse /usr/local/sbin/mount.exfat; ln -sfT "
        "exfatfsck /usr/local/sbin/fsck.exfat; ln -sfT mkexfatfs /usr/local/sbin/mkfs.exfat";
    return script;
}
