#!/bin/sh
# Measures exfatbar side by side with its floors in one run and prints two tables:
#
# - parsing per line at 1 000 and 100 000 lines, the command runner against a bare spawn, and the
#   resident memory of the idle program after one click (terminal, and desktop under Xvfb);
# - as root, the growth of a click with the number of disks: N = 0, 32 and 128 extra loop disks
#   of two kinds (4 exFAT partitions on an MBR; a whole-disk squashfs), each with the caches warm
#   and cold, without a udev database and then with one (a systemd-udevd of the bench's own, on
#   its own rules, for the bench's own devices); beside it blkid -p over the same devices plus
#   findmnt, the floor program bench/ListingFloor.cpp, and with udev lsblk -f plus findmnt; and
#   the listing's peak memory at N = 128.
#
# Everything runs in a mount namespace of its own; the loop disks, the images and udevd are the
# bench's and go at the end. Each figure is the median of the repetitions, a measure and its
# anchors taken in turn within each.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -eq 0 ] && [ -z "${EXFATBAR_BENCH_PRIVATE:-}" ]; then
    EXFATBAR_BENCH_PRIVATE=1 exec unshare -m --propagation private "$0" "$@"
fi
. "$top/tools/setup.sh"
install_packages $BUILD_PACKAGES $TEST_PACKAGES python3 xvfb trayer xdotool x11-utils squashfs-tools
configure_and_build "$top" "$top/build"
cmake --build "$top/build" --target exfatbar_bench >/dev/null
BUILD="$top/build"
APP="$BUILD/exfatbar.app/exfatbar"
BENCH="$BUILD/exfatbar_bench"
REPETITIONS=${EXFATBAR_BENCH_REPETITIONS:-5}
WORK=$(mktemp -d /var/tmp/exfatbar-bench-XXXXXX)
CLEANUPS=""
at_exit() { CLEANUPS="$*; $CLEANUPS"; }
trap 'eval "$CLEANUPS" >/dev/null 2>&1 || true; rm -rf --one-file-system "$WORK"' EXIT INT TERM
export HOME="$WORK/home"
mkdir -p "$HOME/Desktop" "$WORK/results"

# --- parsers, the runner, idle memory ----------------------------------------------------------
"$BENCH" --benchmark_filter='BM_(PartitionListing|MountList|RunnerAgainstSpawn)' \
    --benchmark_repetitions=9 --benchmark_min_time=0.2 --benchmark_format=json \
    2>/dev/null >"$WORK/results/basic.json"

rss_of() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
mkfifo "$WORK/in"
env -u DISPLAY -u WAYLAND_DISPLAY "$APP" <"$WORK/in" >"$WORK/terminal.out" 2>&1 &
terminal=$!
exec 3>"$WORK/in"
printf '\n' >&3
sleep 2
printf '\n' >&3
sleep 1
terminal_rss=$(rss_of $terminal)
exec 3>&-
wait $terminal || true

desktop_rss="n/a"
if command -v Xvfb >/dev/null && command -v trayer >/dev/null; then
    Xvfb :97 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
    at_exit "kill $!"
    sleep 1
    DISPLAY=:97 trayer --edge top --align right --widthtype request --height 22 >/dev/null 2>&1 &
    at_exit "kill $!"
    sleep 1
    env -u DBUS_SESSION_BUS_ADDRESS DISPLAY=:97 "$APP" >/dev/null 2>&1 &
    desktop=$!
    at_exit "kill $desktop"
    sleep 2
    DISPLAY=:97 xdotool mousemove 788 11 click 1
    sleep 2
    DISPLAY=:97 xdotool key Escape
    sleep 1
    desktop_rss=$(rss_of $desktop)
    kill "$desktop"
fi
echo "terminal $terminal_rss" >"$WORK/results/memory.txt"
echo "desktop $desktop_rss" >>"$WORK/results/memory.txt"

# --- growth with the number of disks (root) -----------------------------------------------------
growth=no
if [ "$(id -u)" -eq 0 ] && [ -w /dev/loop-control ]; then
    growth=yes
    # Templates: 4 exFAT partitions on an MBR (sparse), and a small squashfs.
    truncate -s 80M "$WORK/exfat4.img"
    printf 'label: dos\n,16MiB,7\n,16MiB,7\n,16MiB,7\n,,7\n' | sfdisk -q "$WORK/exfat4.img"
    template=$(losetup -f --show "$WORK/exfat4.img")
    partx -a "$template"
    sleep 0.3
    for p in 1 2 3 4; do mkfs.exfat -L "BENCH $p" "${template}p$p" >/dev/null; done
    partx -d "$template"
    losetup -d "$template"
    mkdir -p "$WORK/squash-content"
    seq 1 2000 >"$WORK/squash-content/numbers"
    mksquashfs "$WORK/squash-content" "$WORK/squash.img" -quiet -noappend >/dev/null

    ATTACHED=""
    # attach KIND COUNT: COUNT more loop disks of KIND (exfat4 or squash).
    attach() {
        i=0
        while [ $i -lt "$2" ]; do
            image="$WORK/$1-$(date +%s%N).img"
            cp --sparse=always "$WORK/$1.img" "$image"
            device=$(losetup -f --show "$image")
            ATTACHED="$device $ATTACHED"
            [ "$1" = squash ] || partx -a "$device"
            i=$((i + 1))
        done
        udev_settle
    }
    detach_all() {
        for device in $ATTACHED; do
            partx -d "$device" 2>/dev/null || true
            losetup -d "$device"
        done
        ATTACHED=""
        rm -f "$WORK"/exfat4-*.img "$WORK"/squash-*.img
        udev_settle
    }
    at_exit 'UDEVADM=; detach_all'
    UDEVADM=""
    udev_settle() { [ -z "$UDEVADM" ] || "$UDEVADM" settle --timeout=60; }

    # The device nodes the listing reads: every disk and partition with a size, RAM disks aside.
    devices() {
        for disk in /sys/block/*; do
            name=${disk##*/}
            case "$name" in ram*) continue ;; esac
            [ "$(cat "$disk/size")" -gt 0 ] || continue
            printf '/dev/%s ' "$name"
            for part in "$disk/$name"*; do
                [ -e "$part/partition" ] && printf '/dev/%s ' "${part##*/}"
            done
        done
    }
    # measure NAME: the growth benchmark with the caches warm, then cold.
    measure() {
        for cache in warm cold; do
            cold=0
            [ "$cache" = warm ] || cold=1
            EXFATBAR_BENCH_DEVICES=$(devices) EXFATBAR_BENCH_COLD=$cold \
                EXFATBAR_BENCH_UDEV=${UDEV_UP:-0} "$BENCH" --benchmark_filter='BM_Growth' \
                --benchmark_repetitions="$REPETITIONS" --benchmark_min_time=0.01 \
                --benchmark_format=json 2>/dev/null >"$WORK/results/growth-$1-$cache.json"
        done
        echo "measured $1" >&2
    }
    # The listing's peak memory: the largest of the listing and its reading child.
    peak_memory() {
        "$BUILD/exfatbar_peak_memory" "$BUILD/exfatbar.app/libexec/diskutil" list \
            2>/dev/null | tail -n 1 >"$WORK/results/peak-$1.txt"
    }
    # run_layouts PREFIX: N = 0, 32, 128 of each kind.
    run_layouts() {
        measure "$1-none-0"
        for kind in exfat4 squash; do
            attach "$kind" 32
            measure "$1-$kind-32"
            attach "$kind" 96
            measure "$1-$kind-128"
            peak_memory "$1-$kind-128"
            detach_all
        done
    }

    run_layouts plain

    # With a udev database: Debian's systemd-udevd (unpacked, not installed) on a /run/udev of the
    # bench's own, whose one rule imports blkid's facts of block devices. The bench's devices get
    # their facts from it as they are attached; the machine's own devices, which the bench does
    # not touch, get theirs from udevadm test-builtin (which reads, as the listing does, and sends
    # no event).
    udev_deb=$(ls /var/cache/apt/archives/udev_*.deb 2>/dev/null | head -n 1 || true)
    if [ -z "$udev_deb" ]; then
        (cd "$WORK" && apt-get download udev >/dev/null 2>&1) || true
        udev_deb=$(ls "$WORK"/udev_*.deb 2>/dev/null | head -n 1 || true)
    fi
    if [ -n "$udev_deb" ]; then
        dpkg-deb -x "$udev_deb" "$WORK/udev"
        ln -s "$WORK/udev/bin/udevadm" "$WORK/systemd-udevd"
        for folder in /run/udev /lib/udev/rules.d /etc/udev; do
            mkdir -p "$folder"
            mount -t tmpfs exfatbar-bench-udev "$folder"
            at_exit "umount -l $folder"
        done
        mkdir -p /run/udev/rules.d /run/udev/data
        echo 'SUBSYSTEM=="block", ACTION=="add|change", IMPORT{builtin}="blkid"' \
            >/run/udev/rules.d/60-blkid.rules
        for node in $(devices); do
            name=${node#/dev/}
            {
                "$WORK/udev/bin/udevadm" test-builtin blkid "/sys/class/block/$name" 2>/dev/null |
                    sed -n 's/^\(ID_[A-Z_]*=.*\)/E:\1/p'
            } >"/run/udev/data/b$(cat "/sys/class/block/$name/dev")"
        done
        "$WORK/systemd-udevd" --daemon --resolve-names=never
        at_exit "'$WORK/udev/bin/udevadm' control --exit"
        UDEVADM="$WORK/udev/bin/udevadm"
        UDEV_UP=1
        run_layouts udev
    else
        echo "no udev package to unpack: the udev route is not measured" >&2
    fi
fi

python3 "$top/bench/table.py" "$WORK/results" "$growth"
