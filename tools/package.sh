#!/bin/sh
# Builds the Debian package as a packager would: Debian's build flags (hardening=+all), the
# prefix /usr, no tests; in build-package/, the package itself written to build/
# (build/exfatbar_VERSION_ARCH.deb). Install it with: sudo apt install ./build/exfatbar_*.deb
# The stand-ins link the shared libraries there: a fix to libblkid, which reads what a stick
# holds, or to the C library reaches them with the system's updates.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
EXTRA_PACKAGES="dpkg-dev file"
EXFATBAR_SETUP_ONLY=1
. "$top/tools/setup.sh"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$top" -B "$top/build-package" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DEXFATBAR_TESTS=OFF -DEXFATBAR_BENCH=OFF -DEXFATBAR_STATIC_STAND_INS=OFF \
    "-DCMAKE_CXX_FLAGS=$CXXFLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_MODULE_LINKER_FLAGS=$LDFLAGS" >/dev/null
cmake --build "$top/build-package" -j "$(nproc)"
rm -f "$top"/build/exfatbar_*.deb
(cd "$top/build-package" && cpack -G DEB -B "$top/build/package-staging" >/dev/null)
mv "$top"/build/package-staging/exfatbar_*.deb "$top/build/"
rm -rf "$top/build/package-staging"
ls "$top"/build/exfatbar_*.deb
