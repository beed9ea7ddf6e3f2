#!/bin/sh
# The desktop user's road, end to end, as a desktop has it: a throwaway ordinary user, not in
# group disk, runs the real program in its terminal front end, in a local session that polkit
# takes for active (logind's state, without logind), with systemd-udevd running (device nodes
# root:disk 0660, which the user cannot open) and exfatbar's shipped policy with no rules file.
# The tools are installed and the partitions mounted and ejected through the real pkexec, polkitd
# and exfatbar's helper; a password, where one is asked, is an administrator's (a member of group
# sudo), typed into pkttyagent (through expect, once echo is off). Which step asked and which did
# not goes to test-artifacts/desktop-user-passwords.txt:
#
# - active local session: installing the tools asks; the user's own loop image mounts without a
#   password; a disk of root's asks (a wrong password is refused); a loop device whose image path
#   now names a file of the user's (their guess says "own", the helper finds otherwise) asks, by
#   the administrator's verb that the helper's refusal leads to; ejecting asks nothing;
# - a second user is kept out of the first user's volume;
# - an inactive session, and a remote one, ask for every verb.
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/polkit.sh"
unset DISPLAY WAYLAND_DISPLAY
need mkfs.exfat mount.exfat-fuse expect
polkit_session
scratch_usr_local_sbin

attach_users_disk 7 "USER STICK" own
OWN=$PART
OWN_DISK=$DISK
attach_users_disk 7 "SYS STICK"
SYSTEM=$PART
# Root's image, its path now naming a file of the user's: the loop device still reads root's.
attach_users_disk 7 "SWAPPED"
SWAPPED=$PART
mv "$image" "$image.roots"
truncate -s 64M "$image"
chown "$USER_NAME" "$image"
attach_users_disk 7 "SECOND OWN" own
SECOND=$PART
BASE="$USER_HOME/exfat-volumes"
LINK="$USER_HOME/Desktop/exFAT ($OWN)"
PASSWORDS="$ARTIFACTS/desktop-user-passwords.txt"
TIMING="$ARTIFACTS/desktop-user-timing.txt"
now() { date +%s%N; }
: >"$PASSWORDS"

# What asked for a password in a transcript of expect's: "STEP: asked for ACTION" or "STEP: asked
# for nothing", one line per step, in the artifacts.
asked() {
    printf '%-62s %s\n' "$1" "$2" | tee -a "$PASSWORDS"
}

# The expect procedures every road under a terminal shares: choose an entry by its title, answer
# pkttyagent (the administrator, chosen by name where several may answer), and tell which action
# asked.
cat >"$WORK/procedures.exp" <<EOF
set timeout 30
log_user 1
proc choose {title} {
    send "\r"
    # The title alone, or followed by its figures: loop1p1 never finds loop1p10.
    expect -re "(\[0-9]+)\\\\) \${title}(\[ \r])" { set number \$expect_out(1,string) } timeout { exit 11 }
    expect "Choose" { send "\$number\r" } timeout { exit 12 }
}
# Waits for pkttyagent's request for the action \$action and answers it with \$word.
proc password {action word} {
    global spawn_out
    expect "==== AUTHENTICATING FOR \$action ====" {} "Failed to" { exit 13 } timeout { exit 13 }
    expect {
        -re "(\[0-9]+)\\\\.  \[^\r\n]*$ADMIN_NAME" {
            set number \$expect_out(1,string)
            expect "Choose identity" { send "\$number\r" }
            exp_continue
        }
        "Password:" {}
        timeout { exit 14 }
    }
    # Typed only once the terminal's echo is off: it is never shown.
    for {set tries 0} {\$tries < 100} {incr tries} {
        if {[string match "* -echo *" [exec stty -a < \$spawn_out(slave,name)]]} { break }
        after 50
    }
    send -- "\$word\r"
}
# The menu is back after a step that must not have asked for a password, nor failed.
proc back_without_asking {} {
    expect {
        "==== AUTHENTICATING FOR" { exit 15 }
        "Failed to" { exit 16 }
        "\nexFAT" {}
        timeout { exit 17 }
    }
}
proc back_after_asking {} {
    expect {
        "Failed to" { exit 18 }
        "\nexFAT" {}
        timeout { exit 19 }
    }
}
EOF

# Runs the expect script $1 (after the procedures) as the user in their session, the program
# spawned on a terminal; its transcript goes to the artifacts as $2.
run_expect() {
    {
        cat "$WORK/procedures.exp"
        printf 'spawn %s\n' "$(as_user_spawn "$APP")"
        printf 'expect "(Enter opens the menu" {} timeout { exit 10 }\n'
        cat "$1"
        printf 'choose "Quit"\nexpect eof\n'
    } >"$WORK/run.exp"
    command expect "$WORK/run.exp" >"$WORK/expect.out" 2>&1 && status=0 || status=$?
    cp "$WORK/expect.out" "$ARTIFACTS/$2"
    [ "$status" -eq 0 ] || fail "$2 stopped at step $status: $(cat "$WORK/expect.out")"
    grep -q "not the password\|$ADMIN_PASSWORD" "$WORK/expect.out" &&
        fail "$2: a password was shown as it was typed"
    if grep -q "$(printf '\033')" "$WORK/expect.out"; then
        fail "$2: an escape sequence reached the terminal raw"
    fi
    return 0
}

# --- an active local session -------------------------------------------------------------------
cat >"$WORK/active.exp" <<EOF
choose "Mount: $OWN"
password org.exfatbar.install-tools "$ADMIN_PASSWORD"
back_without_asking
choose "Mount: $SWAPPED"
password org.exfatbar.mount-system "not the password"
expect "AUTHENTICATION FAILED" {} timeout { exit 20 }
expect "Failed to mount" {} timeout { exit 21 }
expect "not authorized" {} timeout { exit 22 }
expect "press Enter" { send "\r" } timeout { exit 23 }
expect "\nexFAT" {} timeout { exit 24 }
choose "Mount: $SWAPPED"
password org.exfatbar.mount-system "$ADMIN_PASSWORD"
back_after_asking
choose "Mount: $SYSTEM"
back_without_asking
EOF
run_expect "$WORK/active.exp" desktop-user-active-session.txt
[ -L /usr/local/sbin/mount.exfat ] || fail "the tools were not installed"
for part in "$OWN" "$SWAPPED" "$SYSTEM"; do
    is_mounted "$BASE/$part" || fail "$part is not mounted at $BASE/$part"
    [ "$(stat -c '%U %a' "$BASE/$part")" = "$USER_NAME 700" ] ||
        fail "$part is not the user's alone: $(stat -c '%U %a' "$BASE/$part")"
    grep " $BASE/$part rw,nosuid,nodev,.* - fuseblk /dev/$part " /proc/self/mountinfo >/dev/null ||
        fail "$part is not a nosuid, nodev FUSE mount: $(grep "$part" /proc/self/mountinfo)"
done
asked "active session, first Mount: the tools are installed" "asked for org.exfatbar.install-tools"
asked "active session, Mount of the user's own loop image" "asked for nothing"
asked "active session, Mount of root's image behind the user's path" "asked for org.exfatbar.mount-system (a wrong password refused)"
asked "active session, Mount of a disk of root's, a minute later" "asked for nothing (auth_admin_keep)"
[ "$(readlink "$LINK")" = "$BASE/$OWN" ] || fail "no Desktop link to the mount point"

# --- the same session, without a terminal: nothing here may ask ---------------------------------
start_terminal as_user
at_exit "cp '$WORK/out' '$ARTIFACTS/desktop-user-transcript.txt'"
item_shown

# The user writes; nobody else may read or write, even where the folders above let them pass.
as_user sh -c "echo 'written by the user' >'$BASE/$OWN/notes.txt'" || fail "the user cannot write"
chmod 711 "$USER_HOME"
for who in nobody "$OTHER_USER"; do
    RUN_AS=$who SESSION_PROCS="" as_user cat "$BASE/$OWN/notes.txt" 2>/dev/null &&
        fail "$who read the volume"
    RUN_AS=$who SESSION_PROCS="" as_user sh -c ": >'$BASE/$OWN/other.txt'" 2>/dev/null &&
        fail "$who wrote on the volume"
done
# The second user, at the road's own commands, can neither eject nor mount over it.
RUN_AS=$OTHER_USER SESSION_PROCS="" as_user "$LIBEXEC/umount" "$BASE/$OWN" >"$WORK/other.out" 2>&1 &&
    fail "the second user ejected the first user's volume"
RUN_AS=$OTHER_USER SESSION_PROCS="" as_user "$LIBEXEC/mount.exfat" -o nobrowse "/dev/$OWN" "$BASE/$OWN" \
    >>"$WORK/other.out" 2>&1 && fail "the second user mounted over the first user's volume"
is_mounted "$BASE/$OWN" || fail "the second user's attempts unmounted the volume"
chmod 700 "$USER_HOME"
asked "a second user: reading, writing, ejecting, mounting over" "refused: $(tr '\n' ' ' <"$WORK/other.out")"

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
since_mark | grep -q "Failed" && fail "the mount failed: $(since_mark)"
[ "$(as_user cat "$BASE/$OWN/notes.txt")" = "written by the user" ] ||
    fail "the file did not survive eject and mount"
asked "active session, Eject, Mount again, Eject of a busy volume" "asked for nothing"

# The disk is pulled out: the next click cleans up, the unmounts going through the helper.
pull_out_mounted_disk "$OWN_DISK" "$OWN" "$BASE/$OWN" "$LINK"
asked "active session, the clean-up of a pulled-out disk" "asked for nothing"
quit_terminal

# --- an inactive session, then a remote one: every verb asks ------------------------------------
set_session inactive
cat >"$WORK/inactive.exp" <<EOF
choose "Eject: $SYSTEM"
password org.exfatbar.unmount "$ADMIN_PASSWORD"
back_after_asking
EOF
run_expect "$WORK/inactive.exp" desktop-user-inactive-session.txt
is_mounted "$BASE/$SYSTEM" && fail "$SYSTEM is still mounted after Eject in an inactive session"
asked "inactive session, Eject" "asked for org.exfatbar.unmount"

set_session remote
cat >"$WORK/remote.exp" <<EOF
choose "Mount: $SECOND"
password org.exfatbar.mount "$ADMIN_PASSWORD"
back_after_asking
EOF
run_expect "$WORK/remote.exp" desktop-user-remote-session.txt
is_mounted "$BASE/$SECOND" || fail "$SECOND is not mounted after the password in a remote session"
asked "remote session, Mount of the user's own loop image" "asked for org.exfatbar.mount"
umount "$BASE/$SECOND"
umount "$BASE/$SWAPPED"
set_session active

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
    as_users_child "$LIBEXEC/mount.exfat" -o nobrowse "/dev/$PART" "$BASE/$PART" ||
        fail "the user could not mount $PART (round $round)"
    elapsed "mount-pkexec" "$started"
    is_mounted "$BASE/$PART" || fail "$PART is not mounted for the user"
    started=$(now)
    as_users_child "$LIBEXEC/umount" "$BASE/$PART" || fail "the user could not eject $PART (round $round)"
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
[ -z "$(left_behind)" ] || fail "the helper left behind: $(left_behind)"
echo "desktop user's road: OK"
