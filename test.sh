#!/bin/sh
# Installs what is missing, builds exfatbar and runs the whole test suite. With --desktops it
# installs KDE Plasma, GNOME Shell and sway too, for the tray tests that run in them (they skip
# a desktop that is not installed).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
. "$top/tools/setup.sh"
desktops=""
case "${1:-}" in
--desktops) desktops=$DESKTOP_PACKAGES ;;
"") ;;
*) echo "usage: $0 [--desktops]" >&2; exit 2 ;;
esac
install_packages $BUILD_PACKAGES $TEST_PACKAGES $desktops
# The tests build with warnings as errors.
configure_and_build "$top" "$top/build" -DEXFATBAR_WERROR=ON
cd "$top/build"
ctest --output-on-failure --timeout 600
