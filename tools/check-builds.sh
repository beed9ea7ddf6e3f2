#!/bin/sh
# Builds exfatbar as users and packagers do, with warnings as errors so that any warning fails CI:
# the Release configuration in build-release/, and Debian's hardening flags (dpkg-buildflags with
# hardening=+all) in build-hardened/. The test command has built the default configuration.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/setup.sh"
install_packages $BUILD_PACKAGES $TEST_PACKAGES

cmake -S "$top" -B "$top/build-release" -DCMAKE_BUILD_TYPE=Release -DEXFATBAR_WERROR=ON >/dev/null
cmake --build "$top/build-release" -j "$(nproc)"

configure_with_debian_flags "$top" "$top/build-hardened" -DEXFATBAR_WERROR=ON
cmake --build "$top/build-hardened" -j "$(nproc)"
echo "Release and hardened builds: no warnings"
