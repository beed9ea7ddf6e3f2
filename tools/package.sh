#!/bin/sh
# Builds the Debian package as a packager would: Debian's build flags (hardening=+all), the
# prefix /usr, no tests; in build-package/, the package itself written to build/
# (build/exfatbar_VERSION_ARCH.deb). Install it with: sudo apt install ./build/exfatbar_*.deb
# The stand-ins link the shared libraries there: a fix to libblkid, which reads what a stick
# holds, or to the C library reaches them with the system's updates.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/setup.sh"
install_packages $BUILD_PACKAGES dpkg-dev file

configure_with_debian_flags "$top" "$top/build-package" -DCMAKE_INSTALL_PREFIX=/usr \
    -DEXFATBAR_TESTS=OFF -DEXFATBAR_BENCH=OFF -DEXFATBAR_STATIC_STAND_INS=OFF
cmake --build "$top/build-package" -j "$(nproc)"
mkdir -p "$top/build"
rm -f "$top"/build/exfatbar_*.deb
(cd "$top/build-package" && cpack -G DEB -B "$top/build/package-staging" >/dev/null)
mv "$top"/build/package-staging/exfatbar_*.deb "$top/build/"
rm -rf "$top/build/package-staging"
ls "$top"/build/exfatbar_*.deb
