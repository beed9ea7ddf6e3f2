#pragma once

#include <string>
#include <string_view>

// Plain C++ (no Qt), shared by the controller and the privileged helper: the one shell script that
// installs the exFAT tools from a tools folder into /usr/local/sbin, run as root by /bin/sh -c.
//
// Whatever stands at a destination is replaced, never written through: a copy removes what is
// there before it creates its file (cp --remove-destination, which then creates it exclusively),
// and a link replaces a link, even one to a folder, and refuses a folder (ln -sfT). A link planted
// in /usr/local/sbin by someone who may write there can thus neither have root overwrite its
// target nor have root's files made inside the folder it leads to.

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
    std::string script = "set -e; mkdir -p /usr/local/sbin; cp --remove-destination";
    for (const char* tool :
         {"mount.exfat-fuse", "exfatfsck", "mkexfatfs", "exfatlabel", "dumpexfat", "exfatattrib"}) {
        script += " '" + quoted + "/" + tool + "'";
    }
    script +=
        " /usr/local/sbin/; chmod 755 /usr/local/sbin/mount.exfat-fuse /usr/local/sbin/exfatfsck "
        "/usr/local/sbin/mkexfatfs /usr/local/sbin/exfatlabel /usr/local/sbin/dumpexfat "
        "/usr/local/sbin/exfatattrib; ln -sfT mount.exfat-fuse /usr/local/sbin/mount.exfat; ln "
        "-sfT "
        "exfatfsck /usr/local/sbin/fsck.exfat; ln -sfT mkexfatfs /usr/local/sbin/mkfs.exfat";
    return script;
}
