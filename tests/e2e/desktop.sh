#!/bin/sh
# The real program in its desktop front end under Xvfb with the trayer tray (XEmbed), started
# before the tray as at a login: the tray icon is clicked with either button, the menu appears
# (screenshots are kept), and its entries are chosen by typing the beginning of their titles,
# never by their place: the machine may have disks of its own. As root, a partition of the test's own is mounted and ejected by clicks, and a failed
# mount shows its alert.
. "$(dirname "$0")/lib/common.sh"
need Xvfb trayer xdotool xwininfo import

start_xvfb 1024x768 || skip "Xvfb cannot start"
export DISPLAY=":$display_number"
wait_for 50 xwininfo -root || skip "Xvfb cannot start"
start_trayer() {
    trayer --edge top --align right --widthtype request --height 22 --SetDockType true \
        --transparent false --tint 0x333333 >"$WORK/trayer.log" 2>&1 &
    at_exit "kill $!"
    wait_for 50 sh -c "xwininfo -root -children | grep -q '\"panel\"'" || fail "trayer did not start"
}

# Whether the program's pop-up menu, its one window of class "exfatbar", is on the screen.
menu_shown() { xwininfo -root -children | grep -q '"exfatbar": ("exfatbar" "exfatbar")'; }

# Starts the program and waits for its tray icon. Sets PID.
start_app() {
    launch_app
    wait_for_icon
}
launch_app() {
    "$APP" >"$WORK/app.log" 2>&1 &
    PID=$!
    at_exit "kill $PID"
}
wait_for_icon() {
    wait_for 50 sh -c "xdotool search --class trayer getwindowgeometry %@ | grep -q 'Geometry: [2-9][0-9]x'" ||
        fail "the tray icon did not appear: $(cat "$WORK/app.log")"
}

# Clicks the tray icon with mouse button $1 until the menu shows, saves the screenshot $2 and
# leaves the menu open.
open_menu() {
    geometry=$(xwininfo -root -children | awk '/"panel": \("panel" "trayer"\)/ { print $5 }')
    width=${geometry%%x*}
    x=${geometry#*+}; x=${x%%+*}
    # The icon is the panel's last slot.
    xdotool mousemove $((x + width - 11)) 11 click "$1"
    wait_for 50 menu_shown || fail "no menu appeared after a click of button $1: $(cat "$WORK/app.log")"
    sleep 0.5
    import -window root "$ARTIFACTS/$2"
    echo "menu open after a click of button $1: $ARTIFACTS/$2"
}

close_menu() {
    xdotool key Escape
    wait_for 50 sh -c "! xwininfo -root -children | grep -q '\"exfatbar\": (\"exfatbar\" \"exfatbar\")'" ||
        fail "the menu did not close"
}

# Chooses the entry whose title begins with $1 in the open menu: typing selects it, Return
# chooses it. The menu must close (an entry that is not there chooses nothing and leaves it open).
choose() {
    xdotool type --delay 30 "$1"
    xdotool key Return
    wait_for 50 sh -c "! xwininfo -root -children | grep -q '\"exfatbar\": (\"exfatbar\" \"exfatbar\")'" ||
        fail "'$1' could not be chosen: $(cat "$WORK/app.log")"
}

# Chooses Quit and expects the program to end with status 0.
quit_from_menu() {
    choose "Quit"
    wait_for 100 sh -c "! kill -0 $PID" || fail "Quit did not end the program"
    wait "$PID" && status=0 || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status after Quit"
}

# Started as at a login, before the tray: the program waits for one, says so once, and its icon
# shows up when the tray does.
launch_app
expect_waiting_for_a_tray
start_trayer
wait_for_icon
wait_for 20 grep -q "in the tray, as an XEmbed icon" "$WORK/app.log" || fail "not in the tray: $(cat "$WORK/app.log")"
# A right click opens the same menu, built afresh as well.
open_menu 3 desktop-context-menu.png
close_menu
open_menu 1 desktop-menu.png
quit_from_menu

if [ "$(id -u)" -eq 0 ] && [ -w /dev/loop-control ] && [ -w /dev/fuse ] &&
    command -v mkfs.exfat >/dev/null; then
    scratch_usr_local_sbin
    attach_disk 7 "E2E STICK"
    BASE="$HOME/exfat-volumes"
    start_app
    open_menu 1 desktop-menu-mount.png
    # The space and parenthesis after the identifier keep loop1p1 from choosing loop1p10.
    choose "Mount: $PART ("
    wait_for 100 sh -c "[ \"\$(readlink '$HOME/Desktop/exFAT ($PART)')\" = '$BASE/$PART' ]" ||
        fail "the click did not mount $PART and link it on the Desktop: $(cat "$WORK/app.log"; ls -la "$HOME/Desktop"; grep exfat /proc/self/mountinfo)"
    is_mounted "$BASE/$PART" || fail "linked but not mounted"

    open_menu 3 desktop-menu-eject.png
    choose "Eject: $PART ("
    wait_for 100 sh -c "! awk -v mp='$BASE/$PART' '\$5 == mp { f = 1 } END { exit !f }' /proc/self/mountinfo" ||
        fail "the click did not eject $PART"
    # The link goes once the action has seen the volume leave the mount list.
    wait_for 50 sh -c "[ ! -L '$HOME/Desktop/exFAT ($PART)' ]" || fail "the Desktop link stayed after Eject"

    # A partition without a file system: the mount fails with an alert, dismissed with Return.
    attach_disk 7 -
    open_menu 1 desktop-menu-two.png
    choose "Mount: $PART ("
    wait_for 100 sh -c "xwininfo -root -children | grep -q '\"exFAT\": (\"exfatbar\"'" ||
        fail "no alert after a failed mount"
    sleep 0.5
    import -window root "$ARTIFACTS/desktop-alert-mount-failed.png"
    xdotool key Return
    wait_for 50 sh -c "! xwininfo -root -children | grep -q '\"exFAT\": (\"exfatbar\"'" ||
        fail "the alert did not close"
    open_menu 1 desktop-menu-last.png
    quit_from_menu
else
    echo "not root, or no loop devices or /dev/fuse: the runs with partitions are skipped"
fi
echo "desktop front end: OK"
