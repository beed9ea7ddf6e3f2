#!/bin/sh
# The tray item in real StatusNotifierItem hosts under Xvfb, clicked with xdotool: the panel of
# Xfce (xfce4-panel, with "menu is primary action" off and on) and gtk-sni-tray-standalone
# (libdbusmenu-gtk); then trayer (XEmbed) for the same table. The program's listing is replaced by
# the test's, so every entry of every menu is the test's own and the machine's disks never show
# up. For each host and button:
# - the first click shows a complete menu (as high as the same menu at a later click);
# - a click after partitions were added shows them all (the menu grows by their rows, nothing is
#   cut off under a scroll arrow);
# - a click while the listing hangs still gets a menu within the inspections' limit;
# - as root, the Mount entry chosen in the host's own menu mounts a real exFAT loop partition.
# Screenshots of every menu are kept in the artifacts.
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/trays.sh"
CLIENT="$BUILD/exfatbar_sni_client"
[ -x "$CLIENT" ] || fail "no $CLIENT"
ROOT_MOUNTS=false
if [ "$(id -u)" -eq 0 ] && [ -w /dev/loop-control ] && [ -w /dev/fuse ] && command -v mkfs.exfat >/dev/null; then
    ROOT_MOUNTS=true
    scratch_usr_local_sbin
fi
start_display
make_fixture_bundle
: >"$WORK/results"

# Starts the program and waits until it is in the tray as a StatusNotifierItem.
start_sni_app() {
    start_fixture_app
    wait_for 100 grep -q "in the tray, as a StatusNotifierItem" "$WORK/app.log" ||
        fail "the program did not become a StatusNotifierItem: $(cat "$WORK/app.log")"
    # The host asks for the item's properties and icon before it shows it.
    sleep 1.5
}
stop_app() {
    kill "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
}

# One row of the host table: host $1, button $2 (1 or 3), $3 "exported" when the host shows the
# exported menu itself, "own" when the click reaches the program, which pops up its own menu.
# The program is started afresh, so the first click is the first menu it shows.
check_host_button() {
    host=$1 button=$2 kind=$3
    tag="$host-button$button"
    listing "sdz1 7.5 FIRST"
    start_sni_app
    # The first click, then the same menu again: the first is complete.
    host_menu "$button" "$ICON_X" "$ICON_Y" "sni-$tag-first.png"
    first_height=$MENU_HEIGHT
    if is_programs_window "$MENU"; then shown=own; else shown=exported; fi
    [ "$shown" = "$kind" ] || fail "$tag: the $shown menu showed, not the $kind one"
    close_host_menu
    host_menu "$button" "$ICON_X" "$ICON_Y" "sni-$tag-again.png"
    again_height=$MENU_HEIGHT
    close_host_menu
    [ "$first_height" -eq "$again_height" ] ||
        fail "$tag: the first menu was $first_height pixels high, the same menu later $again_height"
    grown="(no disk attached: not root)"
    if $ROOT_MOUNTS; then
        # A stick comes: its nodes appear in /dev (the listing says what the test chose). The very
        # next click shows two more rows, nothing cut off.
        listing "sdz1 7.5 FIRST" "sdz2 1.0 SECOND" "sdz3 2.0 THIRD"
        attach_disk 7 "GROWN"
        # Before any click, an exported menu follows the change by itself.
        if grep -q "as a StatusNotifierItem" "$WORK/app.log"; then
            wait_for 30 sh -c "'$CLIENT' layout | grep -q '^Mount: sdz3 '" ||
                fail "$tag: the exported menu did not follow the new disk: $("$CLIENT" layout)"
        fi
        host_menu "$button" "$ICON_X" "$ICON_Y" "sni-$tag-grown.png"
        grown_height=$MENU_HEIGHT
        close_host_menu
        # Once more with the same listing: the grown menu was complete at once.
        host_menu "$button" "$ICON_X" "$ICON_Y" "sni-$tag-grown-again.png"
        [ "$MENU_HEIGHT" -eq "$grown_height" ] ||
            fail "$tag: the menu after the change was $grown_height pixels high, then $MENU_HEIGHT"
        close_host_menu
        row=$(( (grown_height - first_height) / 2 ))
        [ "$row" -ge 15 ] && [ "$row" -le 40 ] ||
            fail "$tag: two entries more made the menu $first_height -> $grown_height pixels high"
        grown=$(printf '+2 entries %3d px (row %2d px)' "$grown_height" "$row")
    fi
    # A listing that hangs: the menu still comes, within the inspections' limit and some slack.
    : >"$WORK/hang"
    started=$(date +%s%N)
    host_menu "$button" "$ICON_X" "$ICON_Y" "sni-$tag-hang.png"
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    close_host_menu
    rm -f "$WORK/hang"
    [ "$took" -lt 9000 ] || fail "$tag: with a hanging listing the menu took $took ms"
    stop_app
    printf '%-24s button %s  %-8s first %3d px = again %3d px; %s; hanging listing: menu in %5d ms\n' \
        "$host" "$button" "$shown" "$first_height" "$again_height" "$grown" "$took" |
        tee -a "$WORK/results"
}

# Chooses the entry titled $1 in the host's open menu, found by its title in the exported menu:
# Down moves over the entries that can be chosen (a disabled header or a separator is passed by).
choose_in_host_menu() {
    "$CLIENT" layout >"$WORK/layout.txt"
    steps=$(awk -v want="$1" '
        $0 == "---" || / \[disabled\]$/ { next }
        { n++ } $0 == want { print n; found = 1; exit }
        END { if (!found) exit 1 }' "$WORK/layout.txt") ||
        fail "no entry '$1' in the exported menu: $(cat "$WORK/layout.txt")"
    while [ "$steps" -gt 0 ]; do xdotool key Down; steps=$((steps - 1)); done
    xdotool key Return
}

# As root: the Mount entry of a real partition, chosen in the menu that button $2 opens, mounts
# it; the Eject entry, chosen the same way, ejects it.
mount_through_host() {
    host=$1 button=$2
    $ROOT_MOUNTS || return 0
    attach_disk 7 "HOST STICK"
    listing "$PART 0.1 HOSTSTICK"
    start_sni_app
    host_menu "$button" "$ICON_X" "$ICON_Y" "sni-$host-mount.png"
    choose_in_host_menu "Mount: $PART (0.1 GB)"
    wait_for 100 is_mounted "$HOME/exfat-volumes/$PART" ||
        fail "$host: the Mount entry in the host's menu did not mount $PART: $(cat "$WORK/app.log")"
    wait_for 50 sh -c "'$CLIENT' layout | grep -q '^Eject: $PART'" || fail "$host: no Eject entry"
    host_menu "$button" "$ICON_X" "$ICON_Y" "sni-$host-eject.png"
    choose_in_host_menu "$("$CLIENT" layout | grep "^Eject: $PART (")"
    wait_for 100 sh -c "! awk -v mp='$HOME/exfat-volumes/$PART' '\$5 == mp { f = 1 } END { exit !f }' /proc/self/mountinfo" ||
        fail "$host: the Eject entry in the host's menu did not eject $PART: $(cat "$WORK/app.log")"
    stop_app
    echo "$host: mounted and ejected $PART through the host's menu (button $button)" | tee -a "$WORK/results"
}

# --- gtk-sni-tray-standalone (libdbusmenu-gtk) -------------------------------------------------
start_watcher
start_gtk_tray
check_host_button gtk-sni-tray 3 exported
check_host_button gtk-sni-tray 1 own
mount_through_host gtk-sni-tray 3

# --- xfce4-panel, its own watcher: menu is primary action off, then on ------------------------
# The standalone watcher goes: the panel's status tray is a watcher of its own.
kill "$WATCHER_PID" "$GTK_TRAY_PID"
wait "$WATCHER_PID" "$GTK_TRAY_PID" || true
wait_for 50 sh -c "! dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true" ||
    fail "the watcher did not go"
start_xfce_panel false
check_host_button xfce4-panel 3 exported
check_host_button xfce4-panel 1 own
mount_through_host xfce4-panel 3
kill "$PANEL_PID"
wait "$PANEL_PID" || true
start_xfce_panel true
check_host_button xfce4-panel-menu-primary 1 exported
mount_through_host xfce4-panel-menu-primary 1

# --- trayer (XEmbed), for the same table: no watcher is left, so the icon is an XEmbed one -----
kill "$PANEL_PID"
wait "$PANEL_PID" || true
wait_for 50 sh -c "! dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true" ||
    fail "the panel's watcher did not go"
need trayer
trayer --edge top --align right --widthtype request --height 22 --SetDockType true \
    --transparent false --tint 0x333333 >"$WORK/trayer.log" 2>&1 &
at_exit "kill $!"
wait_for 50 sh -c "xwininfo -root -children | grep -q '\"panel\"'" || fail "trayer did not start"
start_sni_app() {
    start_fixture_app
    wait_for 100 grep -q "in the tray, as an XEmbed icon" "$WORK/app.log" ||
        fail "the program did not dock in trayer: $(cat "$WORK/app.log")"
    wait_for 50 sh -c "xdotool search --class trayer getwindowgeometry %@ | grep -q 'Geometry: [2-9][0-9]x'" ||
        fail "the tray icon did not appear"
    geometry=$(xwininfo -root -children | awk '/"panel": \("panel" "trayer"\)/ { print $5 }')
    width=${geometry%%x*}
    x=${geometry#*+}; x=${x%%+*}
    # The icon is the panel's last slot.
    ICON_X=$((x + width - 11)) ICON_Y=11
}
check_host_button trayer 1 own
check_host_button trayer 3 own

cp "$WORK/results" "$ARTIFACTS/sni-hosts.txt"
cp "$WORK/app.log" "$ARTIFACTS/sni-hosts-app.log"
echo "StatusNotifierItem hosts: OK"
