#!/bin/sh
# Installs what is missing, builds exfatbar (the program alone, in build-run/: no tests, no
# benchmarks), puts its privileged helper and polkit policy where the policy names them (through
# sudo when not root), and starts exfatbar as the user who runs this.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
. "$top/tools/setup.sh"
install_packages $BUILD_PACKAGES
build="$top/build-run"
configure_and_build "$top" "$build" -DEXFATBAR_TESTS=OFF
. "$build/installed-paths.sh"
if ! cmp -s "$build/exfatbar.app/libexec/exfatbar-helper" "$EXFATBAR_INSTALLED_HELPER" ||
    ! cmp -s "$build/org.exfatbar.policy" "$EXFATBAR_INSTALLED_POLICY" ||
    [ ! -d "$EXFATBAR_INSTALLED_TOOLS" ]; then
    echo "Installing the helper at $EXFATBAR_INSTALLED_HELPER, its tools folder and its policy"
    as_root cmake --install "$build" --component privileged
fi
exec "$build/exfatbar.app/exfatbar"
