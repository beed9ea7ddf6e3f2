# Shared by the end-to-end tests that need udev: sourced, never run. Root only, in the test's own
# mount namespace.

# Debian's systemd-udevd, unpacked from its package (not installed; the package is downloaded
# once into the build tree), with Debian's rules, on a /run/udev and /etc/udev of its own. Only
# the test's own loop devices (their images lie in $WORK) get udev's rules: their nodes become
# root:disk 0660 as on a desktop, and udev's database records what blkid finds on them, as lsblk
# and udisks read it. Every other device's event passes by untouched.
start_udevd() {
    need dpkg-deb
    deb=$(ls "$BUILD"/downloads/udev_*.deb 2>/dev/null | head -n 1 || true)
    if [ -z "$deb" ]; then
        mkdir -p "$BUILD/downloads"
        (cd "$BUILD/downloads" && apt-get download udev >/dev/null 2>&1) ||
            skip "Debian's udev package cannot be downloaded"
        deb=$(ls "$BUILD"/downloads/udev_*.deb | head -n 1)
    fi
    dpkg-deb -x "$deb" "$WORK/udev"
    # /dev is the machine's, whatever the namespace: what udev adds there for the test's devices
    # (links such as /dev/block/7:0 and /dev/disk/...) goes again at the end, after udevd, and
    # the block nodes get back the owner and mode they had.
    find /dev -xdev \( -type l -o -type d \) | sort >"$WORK/dev-before"
    find /dev -xdev -type b -exec stat -c '%a %u %g %n' {} + >"$WORK/dev-modes"
    at_exit "restore_dev"
    for folder in /run/udev /etc/udev; do
        mkdir -p "$folder"
        mount -t tmpfs exfatbar-e2e-udev "$folder"
        at_exit "umount -l $folder"
    done
    mkdir -p /etc/udev/rules.d
    # First of all rules: what is not the test's goes no further.
    cat >"$WORK/udev/lib/udev/rules.d/00-exfatbar-e2e.rules" <<RULES
SUBSYSTEM=="block", ATTRS{loop/backing_file}=="$WORK/*", GOTO="exfatbar_e2e_ours"
OPTIONS+="last_rule"
LABEL="exfatbar_e2e_ours"
RULES
    mount --bind "$WORK/udev/lib/udev" /lib/udev
    at_exit "umount -l /lib/udev"
    UDEVADM="$WORK/udev/bin/udevadm"
    ln -s "$UDEVADM" "$WORK/systemd-udevd"
    "$WORK/systemd-udevd" --daemon
    # Its last events handled (the test's devices gone, their links with them) before it goes.
    at_exit "'$UDEVADM' control --exit"
    at_exit "'$UDEVADM' settle --timeout=30"
    wait_for 50 "$UDEVADM" control --ping || fail "systemd-udevd did not start"
}

# Waits until udev has handled every event so far.
udev_settle() {
    [ -z "${UDEVADM:-}" ] || "$UDEVADM" settle --timeout=30
}

# Whether the device node name $1 (loop3, loop3p1) is one of the test's own loop devices or
# their partitions, and not attached since to what another test reads.
is_own_device() {
    while read -r loop; do
        case "$1" in
            "$loop" | "$loop"p[0-9]*)
                backing=$(cat "/sys/block/$loop/loop/backing_file" 2>/dev/null) || return 0
                case "$backing" in "$WORK"/* | /dev/*) return 0 ;; esac
                return 1 ;;
        esac
    done <"$WORK/own-devices" 2>/dev/null
    return 1
}

# Takes away what udev added to /dev for the test's own devices since start_udevd (the links to
# them, and folders left empty), and gives their nodes the owner and mode they had. What udev did
# for another test's devices meanwhile (tests may run side by side) is that test's to undo.
restore_dev() {
    find /dev -xdev \( -type l -o -type d \) | sort >"$WORK/dev-after"
    comm -13 "$WORK/dev-before" "$WORK/dev-after" | sort -r | while read -r path; do
        if [ -L "$path" ]; then
            is_own_device "$(basename "$(readlink -f "$path")")" && rm -f "$path"
        else
            rmdir "$path" 2>/dev/null
        fi
    done
    while read -r mode uid gid node; do
        if [ -b "$node" ] && is_own_device "$(basename "$node")"; then
            chown "$uid:$gid" "$node" && chmod "$mode" "$node"
        fi
    done <"$WORK/dev-modes"
}
