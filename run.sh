#!/bin/sh
# Installs what is missing, builds exfatbar, puts its privileged helper and polkit policy where
# the policy names them (through sudo when not root), and starts exfatbar as the user who runs
# this.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
. "$top/tools/setup.sh"
install_packages $BUILD_PACKAGES
configure_and_build "$top" "$top/build"
. "$top/build/installed-paths.sh"
if ! cmp -s "$top/build/exfatbar.app/libexec/exfatbar-helper" "$EXFATBAR_INSTALLED_HELPER" ||
    ! cmp -s "$top/build/org.exfatbar.policy" "$EXFATBAR_INSTALLED_POLICY" ||
    [ ! -d "$EXFATBAR_INSTALLED_TOOLS" ]; then
    echo "Installing the helper at $EXFATBAR_INSTALLED_HELPER, its tools folder and its policy"
    as_root cmake --install "$top/build" --component privileged
fi
exec "$top/build/exfatbar.app/exfatbar"
