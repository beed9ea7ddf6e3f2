#!/bin/sh
# Installs the Debian packages exfatbar needs (as root, or through sudo for another user), then
# configures and builds it in build/. Sourced by run.sh and test.sh; test.sh adds the test tools
# in EXTRA_PACKAGES and its own build options in EXFATBAR_CMAKE_OPTIONS. The scripts that build
# elsewhere set EXFATBAR_SETUP_ONLY=1: the packages alone.
set -eu

# Runs the command given as root: itself as root, through sudo for another user.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Run as root: $*"
        return 1
    fi
}

EXFATBAR_PACKAGES="cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins fonts-dejavu-core \
libblkid-dev libgtest-dev libgmock-dev libbenchmark-dev exfat-fuse exfatprogs fdisk util-linux \
polkitd pkexec ${EXTRA_PACKAGES:-}"

missing=""
for package in $EXFATBAR_PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    as_root apt-get update
    # shellcheck disable=SC2086 # $missing is a list of packages
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

[ -z "${EXFATBAR_SETUP_ONLY:-}" ] || return 0
: "${top:?set by run.sh and test.sh, which source this file}"
# shellcheck disable=SC2086 # EXFATBAR_CMAKE_OPTIONS is a list of options
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${EXFATBAR_CMAKE_OPTIONS:-} >/dev/null
cmake --build "$top/build" -j "$(nproc)"
