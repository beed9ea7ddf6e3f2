#!/bin/sh
# The desktop user's road, end to end, with real parts: a throwaway ordinary user runs the real
# program in its terminal front end; the tools are installed and the partitions mounted and
# ejected through the real pkexec, polkitd and exfatbar's helper. The user's own loop disk needs no
# password (the rules grant the desktop user's actions, as an active session would); a disk of
# root's needs the administrator's password, typed into pkttyagent (through expect, after the
# prompt has turned echo off). The volume is the user's alone.
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/polkit.sh"
unset DISPLAY WAYLAND_DISPLAY
[ "$(id -u)" -eq 0 ] || skip "a throwaway user, polkitd and loop partitions need root"
[ -w /dev/fuse ] || skip "no usable /dev/fuse"
need mkfs.exfat mount.exfat-fuse expect
polkit_session
scratch_usr_local_sbin

attach_users_disk 7 "USER STICK" own
OWN=$PART
OWN_DISK=$DISK
attach_users_disk 7 "SYS STICK"
SYSTEM=$PART
BASE="$USER_HOME/exfat-volumes"
LINK="$USER_HOME/Desktop/exFAT ($OWN)"
TIMING="$ARTIFACTS/desktop-user-timing.txt"
now() { date +%s%N; }

# --- as the user, no password ----------------------------------------------------------------
start_terminal as_user
at_exit "cp '$WORK/out' '$ARTIFACTS/desktop-user-transcript.txt'"
item_shown
open_menu
has_entry "Mount: $OWN" || fail "the user's partition is not listed: $(since_mark)"
has_entry "Mount: $SYSTEM" || fail "root's partition is not listed: $(since_mark)"

# Mount: the tools are installed (pkexec /bin/sh), then the helper mounts.
choose "Mount: $OWN"
item_shown
since_mark | grep -q "Failed" && fail "the mount failed: $(since_mark)"
[ -L /usr/local/sbin/mount.exfat ] || fail "the tools were not installed"
is_mounted "$BASE/$OWN" || fail "$OWN is not mounted at $BASE/$OWN"
grep " $BASE/$OWN rw,nosuid,nodev,.* - fuseblk /dev/$OWN " /proc/self/mountinfo >/dev/null ||
    fail "not a nosuid, nodev FUSE mount: $(grep "$OWN" /proc/self/mountinfo)"
[ "$(stat -c '%U %a' "$BASE/$OWN")" = "$USER_NAME 700" ] ||
    fail "the volume is not the user's alone: $(stat -c '%U %a' "$BASE/$OWN")"
[ "$(readlink "$LINK")" = "$BASE/$OWN" ] || fail "no Desktop link to the mount point"

# The user writes; nobody else may read or write, even where the folders above let them pass.
as_user sh -c "echo 'written by the user' >'$BASE/$OWN/notes.txt'" || fail "the user cannot write"
chmod 711 "$USER_HOME"
setpriv --reuid=nobody --regid=nogroup --clear-groups cat "$BASE/$OWN/notes.txt" 2>/dev/null &&
    fail "another user read the volume"
setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c ": >'$BASE/$OWN/other.txt'" 2>/dev/null &&
    fail "another user wrote on the volume"
chmod 700 "$USER_HOME"

# Eject while the user's own process works in a folder of the volume: the helper refuses with
# the system's reason, and the process is named.
as_user sh -c "cd '$BASE/$OWN' && echo \$\$ && exec sleep 300" >"$WORK/holder.pid" 3>&- &
at_exit "kill $!"
wait_for 50 test -s "$WORK/holder.pid" || fail "the holder did not start"
HOLDER=$(cat "$WORK/holder.pid")
wait_for 50 sh -c "[ \"\$(cat /proc/$HOLDER/comm)\" = sleep ]" || fail "the holder did not start"
open_menu
choose "Eject: $OWN"
expect "Failed to eject"
expect "busy"
expect "held by: sleep (pid $HOLDER)"
send ""
item_shown
is_mounted "$BASE/$OWN" || fail "unmounted although busy"
kill "$HOLDER"
wait_for 50 sh -c "! test -e /proc/$HOLDER" || fail "the holder did not end"

# Eject, through the helper.
open_menu
choose "Eject: $OWN"
item_shown
is_mounted "$BASE/$OWN" && fail "still mounted after Eject: $(since_mark)"
[ -L "$LINK" ] && fail "the Desktop link stayed after Eject"

# Mounted again: the file is there.
open_menu
choose "Mount: $OWN"
item_shown
[ "$(as_user cat "$BASE/$OWN/notes.txt")" = "written by the user" ] ||
    fail "the file did not survive eject and mount"

# The disk is pulled out: the next click cleans up, the unmounts going through the helper.
pull_out_mounted_disk "$OWN_DISK" "$OWN" "$BASE/$OWN" "$LINK"
quit_terminal

# --- the administrator's password, once ------------------------------------------------------
# A loop disk of root's is no removable disk of the user's: mounting it asks for an
# administrator. A wrong password is refused; the right one mounts it.
cat >"$WORK/administrator.exp" <<EOF
set timeout 30
log_user 1
spawn setpriv --reuid=$USER_NAME --regid=$USER_NAME --init-groups env -i HOME=$USER_HOME USER=$USER_NAME PATH=/usr/bin:/bin LANG=C.UTF-8 $APP
proc choose {title} {
    send "\r"
    # The title alone, or followed by its figures: loop1p1 never finds loop1p10.
    expect -re "(\[0-9]+)\\\\) \${title}(\[ \r])" { set number \$expect_out(1,string) } timeout { exit 11 }
    expect "Choose" { send "\$number\r" } timeout { exit 12 }
}
proc password {word} {
    global spawn_out
    expect "Password:" {} timeout { exit 13 }
    # Typed only once pkttyagent has turned the terminal's echo off: it is never shown.
    for {set tries 0} {\$tries < 100} {incr tries} {
        if {[string match "* -echo *" [exec stty -a < \$spawn_out(slave,name)]]} { break }
        after 50
    }
    send -- "\$word\r"
}
expect "(Enter opens the menu" {} timeout { exit 10 }
choose "Mount: $SYSTEM"
password "not the password"
expect "AUTHENTICATION FAILED" {} timeout { exit 14 }
expect "Failed to mount" {} timeout { exit 15 }
expect "not authorized" {} timeout { exit 16 }
expect "press Enter" { send "\r" } timeout { exit 17 }
expect "\nexFAT" {} timeout { exit 18 }
choose "Mount: $SYSTEM"
password "$ADMIN_PASSWORD"
expect {
    "Failed to mount" { exit 19 }
    "\nexFAT" {}
    timeout { exit 20 }
}
choose "Quit"
expect eof
EOF
command expect "$WORK/administrator.exp" >"$WORK/administrator.out" 2>&1 && status=0 || status=$?
cp "$WORK/administrator.out" "$ARTIFACTS/desktop-user-administrator.txt"
[ "$status" -eq 0 ] || fail "the administrator's road stopped at step $status: $(cat "$WORK/administrator.out")"
grep -q "not the password" "$WORK/administrator.out" && fail "the password was shown as it was typed"
is_mounted "$BASE/$SYSTEM" || fail "root's partition was not mounted with the administrator's password"
[ "$(stat -c '%U %a' "$BASE/$SYSTEM")" = "$USER_NAME 700" ] || fail "root's partition is not the user's alone"
umount "$BASE/$SYSTEM"

# --- mount and eject: through pkexec, and as root directly -----------------------------------
# The commands the controller runs, timed alone (the menu's own waits left out), seven rounds
# each; the median goes to the artifacts with the fastest and slowest round beside it.
attach_users_disk 7 "TIMED" own
mkdir -p "$BASE/$PART" "$HOME/exfat-volumes/$PART"
chown "$USER_NAME:$USER_NAME" "$BASE/$PART"
: >"$WORK/times"
elapsed() { echo "$1 $((($(now) - $2) / 1000))" >>"$WORK/times"; }
for round in 1 2 3 4 5 6 7; do
    started=$(now)
    as_user "$LIBEXEC/mount.exfat" -o nobrowse "/dev/$PART" "$BASE/$PART" ||
        fail "the user could not mount $PART (round $round)"
    elapsed "mount-pkexec" "$started"
    is_mounted "$BASE/$PART" || fail "$PART is not mounted for the user"
    started=$(now)
    as_user "$LIBEXEC/umount" "$BASE/$PART" || fail "the user could not eject $PART (round $round)"
    elapsed "eject-pkexec" "$started"
    is_mounted "$BASE/$PART" && fail "$PART is still mounted for the user"

    started=$(now)
    "$LIBEXEC/mount.exfat" -o nobrowse "/dev/$PART" "$HOME/exfat-volumes/$PART" ||
        fail "root could not mount $PART (round $round)"
    elapsed "mount-root" "$started"
    is_mounted "$HOME/exfat-volumes/$PART" || fail "$PART is not mounted for root"
    [ "$(stat -c '%U %a' "$HOME/exfat-volumes/$PART")" = "root 700" ] ||
        fail "root's volume is not private"
    started=$(now)
    "$LIBEXEC/umount" "$HOME/exfat-volumes/$PART" || fail "root could not eject $PART (round $round)"
    elapsed "eject-root" "$started"
    is_mounted "$HOME/exfat-volumes/$PART" && fail "$PART is still mounted for root"
done
for measure in "mount-pkexec:mount through pkexec" "eject-pkexec:eject through pkexec" \
    "mount-root:mount as root, directly" "eject-root:eject as root, directly"; do
    grep "^${measure%%:*} " "$WORK/times" | cut -d' ' -f2 | sort -n |
        awk -v what="${measure#*:}" '{ t[NR] = $1 } END {
            printf "%s: median %.1f ms (%.1f to %.1f ms, %d rounds)\n",
                what, t[int((NR + 1) / 2)] / 1000, t[1] / 1000, t[NR] / 1000, NR }'
done | tee "$TIMING"
echo "desktop user's road: OK"
