#!/bin/sh
# Installs what is missing, builds exfatbar, puts its privileged helper and polkit policy where
# the policy names them (through sudo when not root), and starts exfatbar as the user who runs
# this.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
. "$top/tools/setup.sh"
helper=$(sed -n 's|.*"org.freedesktop.policykit.exec.path">\(.*\)</annotate>.*|\1|p' \
    "$top/build/org.exfatbar.policy" | head -n 1)
if ! cmp -s "$top/build/exfatbar.app/libexec/exfatbar-helper" "$helper" ||
    ! cmp -s "$top/build/org.exfatbar.policy" /usr/share/polkit-1/actions/org.exfatbar.policy; then
    echo "Installing the helper at $helper and its polkit policy"
    as_root cmake --install "$top/build" --component privileged
fi
exec "$top/build/exfatbar.app/exfatbar"
