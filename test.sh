#!/bin/sh
# Installs what is missing, builds exfatbar and runs the whole test suite.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
# Tools the tests drive the program with: a virtual display and tray, a terminal, screenshots.
# bindfs and python3 (with the setuid fusermount of the fuse package) make the FUSE mounts of an
# ordinary user; e2fsprogs a file system that is not exFAT; a system bus, polkitd and expect the
# desktop user's road through pkexec; the StatusNotifierItem watcher and hosts (gtk-sni-tray,
# the Xfce panel with its settings daemon) the tray tests click; squashfs-tools and dosfstools
# file systems for the listing's every-layout test (ntfs-3g would need fuse3, which the fuse
# package the tests use excludes).
EXTRA_PACKAGES="xvfb trayer xdotool x11-utils imagemagick tmux bindfs python3 fuse e2fsprogs \
dbus dbus-bin polkitd expect haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils \
xfce4-panel xfconf squashfs-tools dosfstools"
# The tests build with warnings as errors.
EXFATBAR_CMAKE_OPTIONS="-DEXFATBAR_WERROR=ON"
. "$top/tools/setup.sh"
cd "$top/build"
ctest --output-on-failure --timeout 600
