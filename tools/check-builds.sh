#!/bin/sh
# Builds exfatbar as users and packagers do, with warnings as errors so that any warning fails CI:
# the Release configuration in build-release/, and Debian's hardening flags (dpkg-buildflags with
# hardening=+all) in build-hardened/. The test command has built the default configuration.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
EXTRA_PACKAGES="dpkg-dev"
EXFATBAR_SETUP_ONLY=1
. "$top/tools/setup.sh"

cmake -S "$top" -B "$top/build-release" -DCMAKE_BUILD_TYPE=Release -DEXFATBAR_WERROR=ON >/dev/null
cmake --build "$top/build-release" -j "$(nproc)"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
echo "Debian's flags: CXXFLAGS=$CXXFLAGS LDFLAGS=$LDFLAGS"
# CMAKE_BUILD_TYPE=None: the flags are Debian's alone, as debhelper's cmake build passes them.
cmake -S "$top" -B "$top/build-hardened" -DCMAKE_BUILD_TYPE=None -DEXFATBAR_WERROR=ON \
    "-DCMAKE_CXX_FLAGS=$CXXFLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_MODULE_LINKER_FLAGS=$LDFLAGS" >/dev/null
cmake --build "$top/build-hardened" -j "$(nproc)"
echo "Release and hardened builds: no warnings"
