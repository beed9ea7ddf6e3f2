#!/bin/sh
# Mount and eject end to end: the real program in its terminal front end, the Linux stand-ins and
# the real FUSE exFAT driver on loop partitions, as root in a private mount namespace with a
# scratch /usr/local/sbin and a temporary home (written with "//" and "/./").
. "$(dirname "$0")/lib/common.sh"
unset DISPLAY WAYLAND_DISPLAY
[ "$(id -u)" -eq 0 ] || skip "mounting loop partitions needs root"
[ -w /dev/fuse ] || skip "no usable /dev/fuse"
need mkfs.exfat mount.exfat-fuse
scratch_usr_local_sbin

attach_disk 7 "E2E STICK"
EXFAT=$PART
DISK_OF_EXFAT=$DISK
attach_disk 7 -
EMPTY=$PART
BASE="$HOME/exfat-volumes"
LINK="$HOME/Desktop/exFAT ($EXFAT)"
# The same home, written with "//" and "/./", as a session may hand it over: the program and the
# helper both take it for the folder it is.
export HOME="$WORK//./home"

# --- the terminal, driven through a FIFO -------------------------------------------------------
start_terminal
at_exit "cp '$WORK/out' '$ARTIFACTS/mount-eject-transcript.txt'"
# From the start of the transcript (start_terminal marked it): the item may be there already.
item_shown

# Listed, then mounted through the driver, the tools installed on the way.
[ ! -e /usr/local/sbin/mount.exfat ] || fail "the scratch /usr/local/sbin is not empty"
open_menu
since_mark | grep -q "Mount: $EXFAT ([0-9.]* MB)" || fail "no Mount entry for $EXFAT: $(since_mark)"
choose "Mount: $EXFAT"
item_shown
[ -L /usr/local/sbin/mount.exfat ] || fail "the tools were not installed"
is_mounted "$BASE/$EXFAT" || fail "$EXFAT is not mounted at $BASE/$EXFAT"
grep -q " $BASE/$EXFAT .* - fuseblk /dev/$EXFAT " /proc/self/mountinfo || fail "not a FUSE mount"
[ "$(readlink "$LINK")" = "$BASE/$EXFAT" ] || fail "no Desktop link to the mount point"

open_menu
since_mark | grep -q "Eject: $EXFAT ([0-9]*\.[0-9]/[0-9]*\.[0-9] GB free)" ||
    fail "no Eject entry with free space: $(since_mark)"
has_entry "Mount: $EXFAT" && fail "a mounted partition is offered for mounting"
echo "written through the mount point" >"$BASE/$EXFAT/hello.txt"

# Eject: unmounted, link gone, directory kept.
choose "Eject: $EXFAT"
item_shown
is_mounted "$BASE/$EXFAT" && fail "still mounted after Eject"
[ -e "$LINK" ] || [ -L "$LINK" ] && fail "the Desktop link stayed after Eject"
[ -d "$BASE/$EXFAT" ] || fail "the mount point directory went"

# Mounted again: the file written before is read back.
open_menu
choose "Mount: $EXFAT"
item_shown
[ "$(cat "$BASE/$EXFAT/hello.txt")" = "written through the mount point" ] ||
    fail "the file did not survive eject and mount"

# Eject while a process holds a file open on the volume: refused, with the system's reason and
# the process that holds it.
sleep 300 <"$BASE/$EXFAT/hello.txt" &
HOLDER=$!
at_exit "kill $HOLDER"
open_menu
choose "Eject: $EXFAT"
expect "Failed to eject"
expect "busy"
expect "held by: .*sleep (pid $HOLDER)"
send ""
item_shown
is_mounted "$BASE/$EXFAT" || fail "unmounted although busy"
[ -L "$LINK" ] || fail "the Desktop link went although the eject failed"
kill $HOLDER
wait $HOLDER 2>/dev/null || true

# A partition of NTFS type without any file system: the helper's message, and no link.
open_menu
choose "Mount: $EMPTY"
expect "Failed to mount"
expect "/dev/$EMPTY"
expect "/dev/$EMPTY holds no exFAT file system"
send ""
item_shown
[ -e "$WORK/home/Desktop/exFAT ($EMPTY)" ] && fail "a link was made for a failed mount"
is_mounted "$BASE/$EMPTY" && fail "$EMPTY is mounted"

# The disk is pulled out while mounted; the next click cleans up.
pull_out_mounted_disk "$DISK_OF_EXFAT" "$EXFAT" "$BASE/$EXFAT" "$LINK"

# Quit ends the program with status 0.
quit_terminal
echo "mount and eject: OK"
