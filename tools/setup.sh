#!/bin/sh
# Functions shared by the scripts that install what exfatbar needs and build it: sourced, never
# run. Each takes what it works on as arguments; nothing here reads the caller's variables.
#
#   install_packages PACKAGE...                  the missing ones, through apt-get
#   configure_and_build SOURCE BUILD [OPTION...] cmake configure (OPTIONs are cmake's) and build
#   configure_with_debian_flags SOURCE BUILD [OPTION...]
#                                                cmake configure with Debian's build flags
#                                                (hardening=+all), as a packager's build has them
#   as_root COMMAND...                           COMMAND as root: itself, or through sudo
#
# BUILD_PACKAGES builds and runs exfatbar; TEST_PACKAGES adds what its tests drive it with;
# DESKTOP_PACKAGES the large desktops the tray tests also run in when they are installed.

# The compiler, Qt, libblkid; the FUSE exFAT driver and tools the program installs; polkit, which
# the helper's road goes through: what the program alone needs (./run.sh).
BUILD_PACKAGES="cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins fonts-dejavu-core \
libblkid-dev exfat-fuse exfatprogs util-linux polkitd pkexec"

# The test and benchmark libraries, sfdisk for the tests' disks; a virtual display and tray, a
# terminal, screenshots; bindfs and python3 (with the setuid fusermount of the fuse package) make
# the FUSE mounts of an ordinary user; e2fsprogs a file system that is not exFAT; a system bus,
# polkitd and expect the desktop user's road through pkexec, strace the helper's faults; the
# StatusNotifierItem watcher and hosts (gtk-sni-tray, the Xfce panel with its settings daemon) the
# tray tests click; squashfs-tools and dosfstools file systems for the listing's every-layout test
# (ntfs-3g would need fuse3, which the fuse package the tests use excludes).
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev fdisk xvfb trayer xdotool x11-utils \
imagemagick tmux bindfs python3 fuse e2fsprogs dbus dbus-bin polkitd expect strace \
haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils xfce4-panel xfconf squashfs-tools \
dosfstools"

# KDE Plasma 5.27 (its workspace and shell, KWin on Wayland with Qt 5's Wayland plugin), GNOME
# Shell 43 with the AppIndicator extension, sway with waybar, grim and wayvnc (whose seat gets a
# pointer); Qt 6's Wayland plugin for the program there; python3-dbus for KWin's screenshots.
# About 1.5 GB: only the tray tests need them, and they skip a desktop that is not installed.
DESKTOP_PACKAGES="plasma-workspace plasma-desktop kwin-wayland qtwayland5 gnome-shell \
gnome-shell-extension-appindicator sway waybar grim wayvnc qt6-wayland python3-dbus"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Run as root: $*" >&2
        return 1
    fi
}

install_packages() {
    missing=""
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -n "$missing" ] || return 0
    echo "Installing:$missing"
    as_root apt-get update
    # shellcheck disable=SC2086 # $missing is a list of packages
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
}

configure_and_build() {
    source_dir=$1 build_dir=$2
    shift 2
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$build_dir" -j "$(nproc)"
}

configure_with_debian_flags() {
    source_dir=$1 build_dir=$2
    shift 2
    # dpkg-buildflags comes with dpkg-dev.
    install_packages dpkg-dev
    cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
    cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) $cppflags"
    ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
    echo "Debian's flags: CXXFLAGS=$cxxflags LDFLAGS=$ldflags"
    # CMAKE_BUILD_TYPE=None: the flags are Debian's alone, as debhelper's cmake build passes them.
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=None "$@" \
        "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
        "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" >/dev/null
}
