#!/bin/sh
# The tray item as a StatusNotifierItem, at the protocol level: Debian's status-notifier-watcher
# and a small host of the test's own (exfatbar_sni_client) on a session bus of the test's own,
# with the program's listing replaced by the test's. The item registers as "exFAT"; its exported
# menu is complete before any host asks (a host opens only a menu that has entries); it follows
# the listing when a host is about to show it; it answers within the inspections' limit while the
# listing hangs; a chosen Mount entry mounts (as root, a real exFAT loop partition); Quit ends the
# program. Then the race of a login: the program started before any tray shows up once one does.
# A stick pulled out while mounted is cleaned up at the next click, never before; a second start
# opens the running program's menu; on Wayland the item is a menu and opens no window of its own.
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/trays.sh"
CLIENT="$BUILD/exfatbar_sni_client"
[ -x "$CLIENT" ] || fail "no $CLIENT"
start_display
make_fixture_bundle
listing "sdz1 7.5 FIXTURE"

# --- started before any tray: it waits, says so once, and registers once a watcher appears ---
start_fixture_app
expect_waiting_for_a_tray
start_watcher
"$CLIENT" item 10 >"$WORK/item.txt" || fail "the item did not register: $(cat "$WORK/app.log")"
grep -qx "title exFAT" "$WORK/item.txt" || fail "the item's title: $(cat "$WORK/item.txt")"
grep -qx "tooltip exFAT" "$WORK/item.txt" || fail "the item's tool tip: $(cat "$WORK/item.txt")"

# --- the exported menu is complete before any AboutToShow --------------------------------------
"$CLIENT" layout >"$WORK/layout1.txt" || fail "no layout"
cp "$WORK/layout1.txt" "$ARTIFACTS/sni-layout-first.txt"
[ "$(cat "$WORK/layout1.txt")" = "$(printf 'Mount [disabled]\nMount: sdz1 (7.5 GB)\n---\nQuit')" ] ||
    fail "the first layout: $(cat "$WORK/layout1.txt")"

# --- about to show: the live listing, announced -----------------------------------------------
listing "sdz1 7.5 FIXTURE" "sdz2 1.0 SECOND"
"$CLIENT" about-to-show >"$WORK/shown.txt" || fail "AboutToShow failed"
grep -qx "update yes" "$WORK/shown.txt" || fail "a changed menu was not announced: $(cat "$WORK/shown.txt")"
"$CLIENT" layout >"$WORK/layout2.txt"
grep -qx "Mount: sdz2 (1.0 GB)" "$WORK/layout2.txt" || fail "the new entry is missing: $(cat "$WORK/layout2.txt")"
"$CLIENT" about-to-show | grep -qx "update no" || fail "an unchanged menu was announced as changed"

# --- a listing that hangs: the host still gets its answer in time -----------------------------
: >"$WORK/hang"
"$CLIENT" about-to-show >"$WORK/hung.txt" || fail "AboutToShow failed while the listing hangs"
rm -f "$WORK/hang"
took=$(sed -n 's/answered in \([0-9]*\) ms/\1/p' "$WORK/hung.txt")
echo "AboutToShow with a hanging listing: answered in $took ms"
[ "$took" -lt 8000 ] || fail "AboutToShow took $took ms with a hanging listing"

# --- Mount through the menu, as root, on a real partition of the test's own -------------------
if [ "$(id -u)" -eq 0 ] && [ -w /dev/loop-control ] && [ -w /dev/fuse ] && command -v mkfs.exfat >/dev/null; then
    scratch_usr_local_sbin
    attach_disk 7 "SNI STICK"
    listing "$PART 0.1 SNISTICK"
    "$CLIENT" about-to-show >/dev/null
    "$CLIENT" click "Mount: $PART (0.1 GB)" || fail "the Mount entry could not be chosen"
    wait_for 100 awk -v mp="$HOME/exfat-volumes/$PART" '$5 == mp { f = 1 } END { exit !f }' /proc/self/mountinfo || fail "choosing Mount did not mount: $(cat "$WORK/app.log")"
    wait_for 50 sh -c "'$CLIENT' layout | grep -q '^Eject: $PART'" ||
        fail "the menu does not offer to eject: $("$CLIENT" layout)"
    "$CLIENT" click "$("$CLIENT" layout | grep "^Eject: $PART")" || fail "the Eject entry could not be chosen"
    wait_for 100 sh -c "! awk -v mp='$HOME/exfat-volumes/$PART' '\$5 == mp { f = 1 } END { exit !f }' /proc/self/mountinfo" ||
        fail "choosing Eject did not eject"

    # The stick, mounted again, is pulled out. The exported menu follows at once and leaves the
    # vanished volume out, but nothing is unmounted and no link removed before a click: the host
    # about to show the menu is that click, and its clean-up runs then.
    "$CLIENT" about-to-show >/dev/null
    "$CLIENT" click "Mount: $PART (0.1 GB)" || fail "the Mount entry could not be chosen again"
    wait_for 100 is_mounted "$HOME/exfat-volumes/$PART" || fail "choosing Mount again did not mount"
    link="$HOME/Desktop/exFAT ($PART)"
    wait_for 50 test -L "$link" || fail "no Desktop link to the volume"
    losetup -d "/dev/$DISK"
    rm -f "/dev/$PART"
    listing
    wait_for 50 sh -c "! '$CLIENT' layout | grep -q '^Eject: $PART'" ||
        fail "the exported menu still offers the vanished volume: $("$CLIENT" layout)"
    sleep 3
    is_mounted "$HOME/exfat-volumes/$PART" || fail "the vanished volume was unmounted with no click"
    [ -L "$link" ] || fail "the vanished volume's link was removed with no click"
    "$CLIENT" about-to-show >/dev/null
    wait_for 100 sh -c "! awk -v mp='$HOME/exfat-volumes/$PART' '\$5 == mp { f = 1 } END { exit !f }' /proc/self/mountinfo" ||
        fail "the click did not clean up the vanished volume: $(cat "$WORK/app.log")"
    [ ! -L "$link" ] || fail "the click left the vanished volume's link"
    echo "a stick pulled out while mounted: left mounted and linked for 3 s with no click, cleaned up at the click"
    listing "sdz1 7.5 FIXTURE"
else
    echo "not root, or no loop devices or /dev/fuse: the mount through the menu is skipped"
fi

# --- started again while it runs: the running program opens its own menu ----------------------
"$FIXTURE_APP" >"$WORK/second.out" 2>&1 && status=0 || status=$?
[ "$status" -eq 0 ] || fail "a second start ended with status $status: $(cat "$WORK/second.out")"
grep -qx "exfatbar: already running for $HOME/exfat-volumes: its menu opens there" "$WORK/second.out" ||
    fail "the second start did not say where the menu opens: $(cat "$WORK/second.out")"
wait_for 100 sh -c "xdotool search --onlyvisible --class exfatbar | grep -q ." ||
    fail "the running program did not open its menu"
xdotool key Escape
wait_for 50 sh -c "! xdotool search --onlyvisible --class exfatbar | grep -q ." || fail "its menu did not close"
kill -0 "$PID" || fail "the running program ended"

# --- Quit ends the program --------------------------------------------------------------------
quit() {
    "$CLIENT" click "Quit" || fail "Quit could not be chosen"
    wait_for 100 sh -c "! kill -0 $PID" || fail "Quit did not end the program"
    wait "$PID" && status=0 || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status after Quit"
}
quit

# --- a Wayland session: the item is a menu ----------------------------------------------------
# A click on it opens the exported menu: Activate fails, which makes a host that asks anyway open
# that menu, and no window of the program's own opens. A second start cannot open a menu there:
# it says the program runs, and ends with status 1.
START_AS="env XDG_SESSION_TYPE=wayland"
start_fixture_app
"$CLIENT" item 10 >"$WORK/item.txt" || fail "the item did not register: $(cat "$WORK/app.log")"
grep -qx "menu-only yes" "$WORK/item.txt" || fail "on Wayland the item is not a menu: $(cat "$WORK/item.txt")"
"$CLIENT" activate 10 10 2>"$WORK/activate.txt" && fail "on Wayland, Activate succeeded"
grep -q "org.freedesktop.DBus.Error.NotSupported" "$WORK/activate.txt" ||
    fail "on Wayland, Activate failed otherwise: $(cat "$WORK/activate.txt")"
sleep 1
xdotool search --onlyvisible --class exfatbar >/dev/null && fail "on Wayland a window of the program's own opened"
$START_AS "$FIXTURE_APP" >"$WORK/second.out" 2>&1 && status=0 || status=$?
[ "$status" -eq 1 ] || fail "on Wayland a second start ended with status $status: $(cat "$WORK/second.out")"
grep -qx "exfatbar: already running for $HOME/exfat-volumes" "$WORK/second.out" ||
    fail "on Wayland the second start said: $(cat "$WORK/second.out")"
quit
cp "$WORK/app.log" "$ARTIFACTS/sni-protocol-app.log"
echo "StatusNotifierItem protocol: OK"
