#!/bin/sh
# Installs what is missing, builds exfatbar and runs the whole test suite.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
. "$top/tools/setup.sh"
install_packages $BUILD_PACKAGES $TEST_PACKAGES
# The tests build with warnings as errors.
configure_and_build "$top" "$top/build" -DEXFATBAR_WERROR=ON
cd "$top/build"
ctest --output-on-failure --timeout 600
