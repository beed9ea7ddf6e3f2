# Shared by the end-to-end tests: sourced, never run. Each test gets BUILD (the build tree) as its
# first argument and writes its screenshots and logs to $BUILD/test-artifacts. With
# EXFATBAR_E2E_APP set, the tests that allow it drive that installed program instead, and
# EXFATBAR_E2E_INSTALLED=1 makes them use the installed helper and policy as they stand.

set -eu
# As root, every test runs in a mount namespace of its own whose mounts do not propagate back, so
# nothing it mounts (the volumes, a scratch /usr/local/sbin) reaches the machine's mount table.
if [ "$(id -u)" -eq 0 ] && [ -z "${EXFATBAR_E2E_PRIVATE:-}" ] && command -v unshare >/dev/null; then
    EXFATBAR_E2E_PRIVATE=1 exec unshare -m --propagation private "$0" "$@"
fi
BUILD=$(cd "$1" && pwd)
# The test's own name ("helper-attacks", "sni-hosts-plasma"): what it makes on the machine that
# others could see bears it, so that tests run side by side (ctest -j) never share anything.
TEST_NAME="$(basename "$0" .sh)${2:+-$2}"
# The first of ten user ids of the test's own, for the throwaway users it makes: two tests that
# share a user id would see and disturb each other's processes, whatever the users are named.
TEST_UID=$(( 20000 + $(printf '%s' "$TEST_NAME" | cksum | cut -d ' ' -f 1) % 1000 * 10 ))
# The program of the build tree, or an installed one (EXFATBAR_E2E_APP=/usr/bin/exfatbar).
APP=${EXFATBAR_E2E_APP:-"$BUILD/exfatbar.app/exfatbar"}
# The program's stand-ins.
LIBEXEC="$(dirname "$(readlink -f "$APP")")/libexec"
ARTIFACTS="$BUILD/test-artifacts"
mkdir -p "$ARTIFACTS"
SKIP=77
WORK=$(mktemp -d /tmp/exfatbar-e2e-XXXXXX)
export HOME="$WORK/home"
mkdir -p "$HOME/Desktop"
CLEANUPS=""

# Runs the commands given, newest first, when the test ends however it ends.
at_exit() { CLEANUPS="$*; $CLEANUPS"; }
finish() {
    status=$?
    eval "$CLEANUPS" >/dev/null 2>&1 || true
    # Never into a volume that is still mounted below: its files are not the folder's.
    rm -rf --one-file-system "$WORK"
    exit $status
}
trap finish EXIT INT TERM

skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() { echo "FAILED: $*"; exit 1; }
need() { for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"; done; }

# An X server of the test's own, Xvfb at the screen size $1 ("1024x768") on a display number it
# finds free itself (tests run side by side); stopped at the end. Sets display_number.
start_xvfb() {
    need Xvfb
    : >"$WORK/xvfb.display"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$WORK/xvfb.display" >"$WORK/xvfb.log" 2>&1 &
    at_exit "kill $!"
    wait_for 100 test -s "$WORK/xvfb.display" || return 1
    display_number=$(head -n 1 "$WORK/xvfb.display")
}

# Whether the process $1 has ended: gone, or a zombie nobody reaps yet (an orphan's parent may
# never reap it).
has_ended() { ! grep -qs '^State:[[:space:]]*[^Z]' "/proc/$1/status"; }

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    tries=$1
    shift
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# Root only: a loop device of the test's own over $1 (an image, or a block device), with its
# partitions; detached again at the end with them. Sets LOOP (loopN). The test's own devices are
# listed in $WORK/own-devices (udev.sh gives back only theirs).
attach_loop() {
    LOOP=$(losetup -f --show "$1")
    LOOP=${LOOP#/dev/}
    echo "$LOOP" >>"$WORK/own-devices"
    at_exit "losetup -d /dev/$LOOP"
    # Partitions left on this loop device by one that went before are no one's any more.
    drop_partitions_of "$LOOP"
    partx -a "/dev/$LOOP" 2>/dev/null || fail "partx could not add the partitions of $LOOP"
    at_exit "drop_partitions_of $LOOP"
}

# Root only: a loop disk with one MBR partition of type $1 (7 is NTFS/exFAT), formatted exFAT
# with label $2 unless $2 is "-". Sets DISK (loopN) and PART (loopNp1).
attach_disk() {
    disk_count=$(( ${disk_count:-0} + 1 ))
    [ "$(id -u)" -eq 0 ] || skip "loop devices need root"
    [ -w /dev/loop-control ] || skip "no /dev/loop-control"
    need losetup partx sfdisk
    image="$WORK/disk$disk_count.img"
    truncate -s 64M "$image"
    printf 'label: dos\n,,%s\n' "$1" | sfdisk -q "$image"
    attach_loop "$image"
    DISK=$LOOP
    PART=${DISK}p1
    # Whatever is still mounted from it goes first, so that its partitions can go.
    at_exit "unmount_all_of $PART"
    # The kernel makes the partition's node a moment later, on a thread of its own.
    wait_for 50 test -e "/dev/$PART" || fail "no /dev/$PART"
    if [ "$2" != "-" ]; then
        mkfs.exfat -L "$2" "/dev/$PART" >/dev/null
    fi
}

# Root only, in the private namespace: an empty scratch file system over /usr/local/sbin, so the
# tools installer writes there and never into the machine's own folder.
scratch_usr_local_sbin() {
    [ -n "${EXFATBAR_E2E_PRIVATE:-}" ] || skip "no private mount namespace"
    mkdir -p /usr/local/sbin
    mount -t tmpfs -o size=64m exfatbar-e2e /usr/local/sbin
    at_exit "umount -l /usr/local/sbin"
}
# The same, with the FUSE driver already in it as the tools install leaves it: the helper runs it
# from there.
scratch_usr_local_sbin_with_driver() {
    scratch_usr_local_sbin
    cp /usr/sbin/mount.exfat-fuse /usr/local/sbin/
    ln -s mount.exfat-fuse /usr/local/sbin/mount.exfat
}

# Takes every partition of the loop disk $1 away, whether the disk is still attached or not: the
# kernel keeps the partitions partx added after their loop device has gone (a disk pulled out),
# and they would stand in the way of the next loop device of that number. A FUSE driver lets go
# of its partition a moment after its volume is unmounted: each is given five seconds.
drop_partitions_of() {
    for entry in /sys/block/"$1"/"$1"p*; do
        [ -e "$entry/partition" ] || continue
        wait_for 50 delpart "/dev/$1" "$(cat "$entry/partition")" || return 1
    done
}

# Unmounts every mount of the partition $1 in this namespace, newest first.
unmount_all_of() {
    majmin=$(cat "/sys/class/block/$1/dev" 2>/dev/null) || return 0
    awk -v dev="$majmin" '$3 == dev { print $5 }' /proc/self/mountinfo | tac |
        while read -r mountpoint; do umount "$mountpoint" 2>/dev/null || umount -l "$mountpoint"; done
}

# Whether $1 is a mount point now.
is_mounted() { awk -v mp="$1" '$5 == mp { found = 1 } END { exit !found }' /proc/self/mountinfo; }

# --- the terminal front end, driven through a FIFO -------------------------------------------
# Everything the program prints goes to $WORK/out; a mark remembers how much of it was read.

# Starts the program with its input from a FIFO, run by the command given (as another user, say),
# if any. Sets PID.
start_terminal() {
    rm -f "$WORK/in"
    mkfifo "$WORK/in"
    # The transcript exists before the program starts: opening the FIFO waits for its writer.
    : >"$WORK/out"
    AS_USER_EXEC=exec "$@" "$APP" >"$WORK/out" 2>&1 <"$WORK/in" &
    PID=$!
    at_exit "kill $PID"
    exec 3>"$WORK/in"
    MARK=0
}
mark() { MARK=$(wc -c <"$WORK/out"); }
since_mark() { tail -c +$((MARK + 1)) "$WORK/out"; }
# Waits for the pattern $1 in what the program has printed since the mark.
expect() {
    wait_for 300 sh -c "tail -c +$((MARK + 1)) '$WORK/out' | grep -q -e \"\$0\"" "$1" ||
        fail "expected '$1'; the program printed: $(since_mark)"
}
send() { printf '%s\n' "$1" >&3; }
# Opens the menu and waits until it has been printed in full.
open_menu() {
    mark
    send ""
    expect "Choose 1-"
}
# The number of the entry titled $1 (alone, or followed by " (" and its figures) in the menu
# printed since the mark. Entries are chosen by what they say, never by where they stand: the
# machine may have other disks, and loop1p1 must not find loop1p10.
entry_number() {
    since_mark | sed -n "s/^ *\([0-9][0-9]*\)) $1\( (.*\)\{0,1\}\$/\1/p" | head -n 1
}
# Whether the menu printed since the mark has an entry titled $1, in the same sense.
has_entry() { [ -n "$(entry_number "$1")" ]; }
# Chooses the entry whose title begins with $1 in the menu just printed.
choose() {
    number=$(entry_number "$1")
    [ -n "$number" ] || fail "no entry '$1' in the menu: $(since_mark)"
    mark
    send "$number"
}
# Waits until the action has finished and the status item is shown again.
item_shown() { expect "^exFAT$"; }
# Chooses Quit and expects the program to end with status 0.
quit_terminal() {
    open_menu
    choose "Quit"
    wait_for 100 sh -c "! kill -0 $PID" || fail "Quit did not end the program"
    wait "$PID" && status=0 || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status after Quit"
}
# The disk $1 is pulled out while its partition $2 is mounted at $3 and linked at $4: the loop
# device is detached and the partition's node goes, as udev removes it. The next click must clean
# up; the menu is then closed without a choice.
pull_out_mounted_disk() {
    losetup -d "/dev/$1" 2>/dev/null || true
    rm -f "/dev/$2"
    open_menu
    has_entry "Eject: $2" && fail "a vanished volume is still offered for ejecting"
    is_mounted "$3" && fail "the vanished volume is still mounted"
    [ -L "$4" ] && fail "the vanished volume's Desktop link stayed"
    mark
    send ""
    item_shown
}

# --- the desktop front end -------------------------------------------------------------------

# Started with a display and no tray, the program in PID goes on waiting for one and says so once
# in $WORK/app.log.
expect_waiting_for_a_tray() {
    sleep 2
    kill -0 "$PID" || fail "the program ended without a tray: $(cat "$WORK/app.log")"
    [ "$(grep -c "waiting for a system tray" "$WORK/app.log")" -eq 1 ] ||
        fail "the program did not say once that it waits for a tray: $(cat "$WORK/app.log")"
}
