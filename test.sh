#!/bin/sh
# Installs what is missing, builds exfatbar and runs the whole test suite, as many tests at once as
# the machine has cores. With --desktops it installs KDE Plasma, GNOME Shell and sway too, for the
# tray tests that run in them (they skip a desktop that is not installed); with --serial (or
# EXFATBAR_TEST_JOBS=1) it runs one test at a time.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
. "$top/tools/setup.sh"
desktops=""
jobs=${EXFATBAR_TEST_JOBS:-$(nproc)}
for option in "$@"; do
    case "$option" in
    --desktops) desktops=$DESKTOP_PACKAGES ;;
    --serial) jobs=1 ;;
    *) echo "usage: $0 [--desktops] [--serial]" >&2; exit 2 ;;
    esac
done
install_packages $BUILD_PACKAGES $TEST_PACKAGES $desktops
# The tests build with warnings as errors.
configure_and_build "$top" "$top/build" -DEXFATBAR_WERROR=ON
cd "$top/build"
ctest --output-on-failure --timeout 600 -j "$jobs"
