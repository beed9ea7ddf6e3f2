#!/bin/sh
# The tray item in real tray hosts, under Xvfb clicked with xdotool; $2 picks the hosts:
#
# - classic (the default): the panel of Xfce (xfce4-panel, with "menu is primary action" off and
#   on), gtk-sni-tray-standalone (libdbusmenu-gtk) with Debian's status-notifier-watcher, and
#   trayer (XEmbed) at the top edge, then at the bottom;
# - plasma: KDE Plasma 5.27 (kded5's watcher, plasmashell's panel and its importer, which is
#   libdbusmenu-qt's);
# - gnome: GNOME Shell 43 with the AppIndicator extension;
# - plasma-wayland: KDE Plasma 5.27 on KWin's Wayland, headless (lib/wayland.sh);
# - sway: sway 1.7 on Wayland, headless, with waybar's tray (lib/wayland.sh): the Mount and Eject
#   entries are not chosen there (no keys reach a headless seat's menu; clicks do, Quit's).
#
# The program's listing is replaced by the test's, so every entry of every menu is the test's own
# and the machine's disks never show up. For each host and button:
# - the first click shows a complete menu (as high as the same menu at a later click);
# - a click after partitions were added shows them all (the menu grows by their rows, nothing is
#   cut off under a scroll arrow);
# - a click while the listing hangs still gets a menu within the inspections' limit;
# - the program's own menu opens beside the icon, on the panel's side, within the screen;
# - as root, the Mount and Eject entries chosen in the host's own menu mount and eject a real
#   exFAT loop partition.
# For each host besides: the item comes back when the host (and its watcher) restarts; a change
# nothing announces and then one that is announced both show at the next click (the sequence
# Plasma's importer once lost the second of); Quit chosen in the host's menu ends the program.
# Where the program shows its own menu (the Xfce panel, trayer at the bottom, Plasma on X11), a
# second start opens the running program's menu beside its item.
# Screenshots of every menu are kept in the artifacts, the table in sni-hosts-GROUP.txt.
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/trays.sh"
GROUP=${2:-classic}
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
# How a menu is opened and closed: the host's own window, or what the click drew.
MENU_OPEN=host_menu
MENU_CLOSE=close_host_menu

# Starts the program and waits until it is in the tray as a StatusNotifierItem.
start_sni_app() {
    start_fixture_app
    wait_for 100 grep -q "in the tray, as a StatusNotifierItem" "$WORK/app.log" ||
        fail "the program did not become a StatusNotifierItem: $(cat "$WORK/app.log")"
    # The host asks for the item's properties and icon before it shows it.
    wait_for_icon 60 || fail "the host did not show the item: $(cat "$WORK/app.log")"
}
stop_app() {
    # The pointer leaves the item first: Plasma keeps the hover (and tool tip) of an item that
    # goes while the pointer rests on it, and the next item in its place comes up hovered.
    pointer_to "${AWAY_X:-500}" "${AWAY_Y:-400}"
    sleep 0.5
    kill "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
}
# Whether two menus of the same entries, $1 and $2 pixels high, are as high. A menu the host
# draws is measured on screenshots, where its shadow, or a highlight on the panel fading, may add
# a few pixels; a row is 22 pixels or more, so a missing entry still shows.
same_height() {
    slack=0
    [ "$MENU_OPEN" = host_menu ] || slack=6
    [ "$1" -le $(($2 + slack)) ] && [ "$2" -le $(($1 + slack)) ]
}

# Which menu opened: the program's own, or the one the host built from the exported menu.
menu_kind() {
    if [ -n "$MENU" ] && is_programs_window "$MENU"; then echo own; else echo exported; fi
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
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$tag-first.png"
    first_height=$MENU_HEIGHT
    shown=$(menu_kind)
    [ "$shown" = "$kind" ] || fail "$tag: the $shown menu showed, not the $kind one"
    placed=""
    if [ "$shown" = own ]; then
        placed=$(menu_beside_icon "$MENU") || fail "$tag: $placed"
        placed="; $placed"
    fi
    $MENU_CLOSE
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$tag-again.png"
    again_height=$MENU_HEIGHT
    $MENU_CLOSE
    same_height "$first_height" "$again_height" ||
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
        $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$tag-grown.png"
        grown_height=$MENU_HEIGHT
        $MENU_CLOSE
        # Once more with the same listing: the grown menu was complete at once.
        $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$tag-grown-again.png"
        same_height "$MENU_HEIGHT" "$grown_height" ||
            fail "$tag: the menu after the change was $grown_height pixels high, then $MENU_HEIGHT"
        $MENU_CLOSE
        row=$(( (grown_height - first_height) / 2 ))
        [ "$row" -ge 15 ] && [ "$row" -le 50 ] ||
            fail "$tag: two entries more made the menu $first_height -> $grown_height pixels high"
        grown=$(printf '+2 entries %3d px (row %2d px)' "$grown_height" "$row")
    fi
    # A listing that hangs: the menu still comes, within the inspections' limit and some slack.
    : >"$WORK/hang"
    started=$(date +%s%N)
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$tag-hang.png"
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    $MENU_CLOSE
    rm -f "$WORK/hang"
    # A menu drawn by the host is seen settled a second or two after it is drawn.
    limit=12000
    [ "$MENU_OPEN" = host_menu ] || limit=15000
    [ "$took" -lt "$limit" ] || fail "$tag: with a hanging listing the menu took $took ms"
    stop_app
    printf '%-24s button %s  %-8s first %3d px = again %3d px; %s; hanging listing: menu in %5d ms%s\n' \
        "$host" "$button" "$shown" "$first_height" "$again_height" "$grown" "$took" "$placed" |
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
    while [ "$steps" -gt 0 ]; do press_key Down; sleep 0.2; steps=$((steps - 1)); done
    press_key Return
    ${AFTER_KEYBOARD_CHOICE:-}
}

# As root: the Mount entry of a real partition, chosen in the menu that button $2 opens, mounts
# it; the Eject entry, chosen the same way, ejects it.
mount_through_host() {
    host=$1 button=$2
    $ROOT_MOUNTS || return 0
    attach_disk 7 "HOST STICK"
    listing "$PART 0.1 HOSTSTICK"
    start_sni_app
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$host-mount.png"
    choose_in_host_menu "Mount: $PART (0.1 GB)"
    wait_for 100 is_mounted "$HOME/exfat-volumes/$PART" ||
        fail "$host: the Mount entry in the host's menu did not mount $PART: $(cat "$WORK/app.log")"
    wait_for 50 sh -c "'$CLIENT' layout | grep -q '^Eject: $PART'" || fail "$host: no Eject entry"
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$host-eject.png"
    choose_in_host_menu "$("$CLIENT" layout | grep "^Eject: $PART (")"
    wait_for 100 sh -c "! awk -v mp='$HOME/exfat-volumes/$PART' '\$5 == mp { f = 1 } END { exit !f }' /proc/self/mountinfo" ||
        fail "$host: the Eject entry in the host's menu did not eject $PART: $(cat "$WORK/app.log")"
    stop_app
    echo "$host: mounted and ejected $PART through the host's menu (button $button)" | tee -a "$WORK/results"
}

# The host restarts (its watcher with it, as a panel, a crashed plasmashell or a replaced shell
# does): `$2` stops it and starts it again. The item must show again by itself, and a click on it
# (button $3) open a menu.
check_restart() {
    host=$1 restart=$2 button=$3
    listing "sdz1 7.5 FIRST"
    start_sni_app
    $restart
    started=$(date +%s)
    wait_for_icon 40 || fail "$host: the item did not come back after the host restarted: $(cat "$WORK/app.log")"
    back=$(($(date +%s) - started))
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$host-restarted.png"
    $MENU_CLOSE
    registrations=$(grep -c "in the tray, as a StatusNotifierItem" "$WORK/app.log" || true)
    stop_app
    printf '%-24s restarted: the item back in %2d s (registered %d times), its menu %3d px\n' \
        "$host" "$back" "$registrations" "$MENU_HEIGHT" | tee -a "$WORK/results"
}

# A change that nothing announces (the listing alone changes, as a partition's type changed
# without telling the kernel does), a click, then a change that is announced (a stick comes) and
# another click: that last menu is complete, as high as the same listing's menu at the first
# click of a program started afresh. (Plasma's importer once lost the announced change here.)
# Whether the unannounced change showed at the click right after it, or only from the click
# after that (libdbusmenu-gtk shows the menu before it reads the new layout), goes to the table.
# Button $2 opens the host's own (exported) menu.
check_unannounced_then_announced() {
    host=$1 button=$2
    $ROOT_MOUNTS || return 0
    listing "sdz1 7.5 FIRST"
    start_sni_app
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$host-sequence-1.png"
    one=$MENU_HEIGHT
    $MENU_CLOSE
    listing "sdz1 7.5 FIRST" "sdz2 1.0 SECOND"
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$host-sequence-2.png"
    two=$MENU_HEIGHT
    $MENU_CLOSE
    listing "sdz1 7.5 FIRST" "sdz2 1.0 SECOND" "sdz3 2.0 THIRD"
    attach_disk 7 "ANNOUNCED"
    wait_for 30 sh -c "'$CLIENT' layout | grep -q '^Mount: sdz3 '" ||
        fail "$host: the exported menu did not follow the announced change"
    sleep 1
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$host-sequence-3.png"
    three=$MENU_HEIGHT
    $MENU_CLOSE
    stop_app
    # The same listing, at the first click of a program started afresh.
    start_sni_app
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$host-sequence-fresh.png"
    fresh=$MENU_HEIGHT
    $MENU_CLOSE
    stop_app
    same_height "$three" "$fresh" ||
        fail "$host: after an unannounced and an announced change the menu was $three px high, not $fresh ($one -> $two -> $three px)"
    if same_height "$two" "$one"; then unannounced="from the click after"; else unannounced="at the next click"; fi
    printf '%-24s unannounced, then announced change: %3d -> %3d -> %3d px (fresh %3d px); an unannounced change shows %s\n' \
        "$host" "$one" "$two" "$three" "$fresh" "$unannounced" | tee -a "$WORK/results"
}

# Started again while it runs: the running program opens its own menu beside its item (where the
# host reported the last click: button 1 once first), and the second start ends with status 0.
check_second_start() {
    host=$1
    listing "sdz1 7.5 FIRST"
    start_sni_app
    $MENU_OPEN 1 "$ICON_X" "$ICON_Y" "sni-$host-before-second-start.png"
    $MENU_CLOSE
    visible_windows >"$WORK/before"
    ${START_AS:-} "$FIXTURE_APP" >"$WORK/second.out" 2>&1 && status=0 || status=$?
    [ "$status" -eq 0 ] || fail "$host: a second start ended with status $status: $(cat "$WORK/second.out")"
    grep -q "already running for $HOME/exfat-volumes: its menu opens there" "$WORK/second.out" ||
        fail "$host: the second start said: $(cat "$WORK/second.out")"
    MENU=""
    tries=100
    while [ -z "$MENU" ]; do
        sleep 0.1
        MENU=$(visible_windows | comm -13 "$WORK/before" - | while read -r id; do
            is_programs_window "$id" && echo "$id"
        done | head -n 1)
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "$host: the running program opened no menu: $(cat "$WORK/app.log")"
    done
    sleep 0.5
    import -window root "$ARTIFACTS/sni-$host-second-start.png"
    placed=$(menu_beside_icon "$MENU") || fail "$host: $placed"
    close_host_menu
    stop_app
    echo "$host: a second start opened the running program's menu, $placed" | tee -a "$WORK/results"
}

# Started again on Wayland, where no menu opens but from a click on the item: the desktop's
# notification service shows that exfatbar runs and where its menu is (the Notify call is seen
# on the bus, and on the screen), and the second start ends with status 0.
check_second_start_notified() {
    host=$1
    listing "sdz1 7.5 FIRST"
    start_sni_app
    dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
        >"$WORK/notify.log" 2>&1 &
    MONITOR=$!
    at_exit "kill $MONITOR"
    sleep 0.5
    ${START_AS:-} "$FIXTURE_APP" >"$WORK/second.out" 2>&1 && status=0 || status=$?
    [ "$status" -eq 0 ] || fail "$host: a second start ended with status $status: $(cat "$WORK/second.out")"
    grep -q "already running for $HOME/exfat-volumes" "$WORK/second.out" ||
        fail "$host: the second start said: $(cat "$WORK/second.out")"
    wait_for 50 grep -q "exfatbar is already running: its menu is under its item in the panel" \
        "$WORK/notify.log" || fail "$host: no notification: $(cat "$WORK/notify.log")"
    kill "$MONITOR"
    sleep 1
    screenshot "$ARTIFACTS/sni-$host-second-start-notification.png"
    stop_app
    echo "$host: a second start showed a notification" | tee -a "$WORK/results"
}

# Chooses Quit in the host's open menu (a Wayland session replaces it: no keys reach it).
choose_quit() { choose_in_host_menu "Quit"; }

# Quit, chosen in the menu button $2 opens, ends the program with status 0.
check_quit() {
    host=$1 button=$2
    listing "sdz1 7.5 FIRST"
    start_sni_app
    $MENU_OPEN "$button" "$ICON_X" "$ICON_Y" "sni-$host-quit.png"
    if [ -n "$MENU" ] && is_programs_window "$MENU"; then
        # The program's own menu selects an entry by its title typed.
        xdotool type Quit
        xdotool key Return
    else
        choose_quit
    fi
    wait_for 100 sh -c "! kill -0 $PID" || fail "$host: Quit did not end the program"
    wait "$PID" && status=0 || status=$?
    [ "$status" -eq 0 ] || fail "$host: exit status $status after Quit"
    echo "$host: Quit chosen in the host's menu ended the program (status 0)" | tee -a "$WORK/results"
}

case "$GROUP" in
classic)
    # --- gtk-sni-tray-standalone (libdbusmenu-gtk) ---------------------------------------------
    start_watcher
    start_gtk_tray
    check_host_button gtk-sni-tray 3 exported
    check_host_button gtk-sni-tray 1 own
    mount_through_host gtk-sni-tray 3
    check_unannounced_then_announced gtk-sni-tray 3
    restart_gtk_tray() {
        kill "$WATCHER_PID" "$GTK_TRAY_PID"
        wait "$WATCHER_PID" "$GTK_TRAY_PID" 2>/dev/null || true
        start_watcher
        start_gtk_tray
    }
    check_restart gtk-sni-tray restart_gtk_tray 3
    check_quit gtk-sni-tray 3

    # --- xfce4-panel, its own watcher: menu is primary action off, then on --------------------
    # The standalone watcher goes: the panel's status tray is a watcher of its own.
    kill "$WATCHER_PID" "$GTK_TRAY_PID"
    wait "$WATCHER_PID" "$GTK_TRAY_PID" || true
    wait_for 50 sh -c "! dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true" ||
        fail "the watcher did not go"
    start_xfce_panel false
    check_host_button xfce4-panel 3 exported
    check_host_button xfce4-panel 1 own
    check_second_start xfce4-panel
    mount_through_host xfce4-panel 3
    check_unannounced_then_announced xfce4-panel 3
    restart_xfce_panel() {
        kill "$PANEL_PID"
        wait "$PANEL_PID" 2>/dev/null || true
        start_xfce_panel false
    }
    check_restart xfce4-panel restart_xfce_panel 3
    check_quit xfce4-panel 3
    kill "$PANEL_PID"
    wait "$PANEL_PID" || true
    start_xfce_panel true
    check_host_button xfce4-panel-menu-primary 1 exported
    mount_through_host xfce4-panel-menu-primary 1

    # --- trayer (XEmbed), for the same table: no watcher is left, so the icon is an XEmbed one ---
    kill "$PANEL_PID"
    wait "$PANEL_PID" || true
    wait_for 50 sh -c "! dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true" ||
        fail "the panel's watcher did not go"
    need trayer
    start_trayer() {
        trayer --edge "${1:-top}" --align right --widthtype request --height 22 --SetDockType true \
            --transparent false --tint 0x333333 >"$WORK/trayer.log" 2>&1 &
        TRAYER_PID=$!
        at_exit "kill $TRAYER_PID"
        wait_for 50 sh -c "xwininfo -root -children | grep -q '\"panel\"'" || fail "trayer did not start"
    }
    start_trayer
    start_sni_app() {
        start_fixture_app
        wait_for 100 grep -q "in the tray, as an XEmbed icon" "$WORK/app.log" ||
            fail "the program did not dock in trayer: $(cat "$WORK/app.log")"
        wait_for_icon 30 || fail "the tray icon did not appear"
    }
    check_host_button trayer 1 own
    check_host_button trayer 3 own
    restart_trayer() {
        kill "$TRAYER_PID"
        wait "$TRAYER_PID" 2>/dev/null || true
        start_trayer
    }
    check_restart trayer restart_trayer 1
    check_quit trayer 1
    # At the bottom edge: the menu opens above the icon, and there too at a second start.
    kill "$TRAYER_PID"
    wait "$TRAYER_PID" 2>/dev/null || true
    start_trayer bottom
    check_host_button trayer-bottom 1 own
    check_second_start trayer-bottom
    ;;
plasma)
    start_plasma
    MENU_OPEN=host_menu_drawn
    MENU_CLOSE=close_host_menu_drawn
    check_host_button plasma 3 exported
    check_host_button plasma 1 own
    check_second_start plasma
    mount_through_host plasma 3
    check_unannounced_then_announced plasma 3
    check_restart plasma restart_plasma 3
    check_quit plasma 3
    ;;
gnome)
    gnome_system_bus
    start_gnome_shell
    MENU_OPEN=host_menu_drawn
    MENU_CLOSE=close_host_menu_drawn
    # The extension shows the exported menu at either button.
    check_host_button gnome-shell 1 exported
    check_host_button gnome-shell 3 exported
    mount_through_host gnome-shell 1
    check_unannounced_then_announced gnome-shell 1
    # A shell that replaces the running one, as a restart of the shell does.
    restart_gnome_shell() {
        old=$SHELL_PID
        old_owner=$(watcher_owner)
        start_gnome_shell
        wait "$old" 2>/dev/null || true
        wait_for_new_watcher "$old_owner" "the new shell's watcher"
    }
    check_restart gnome-shell restart_gnome_shell 1
    check_quit gnome-shell 1
    ;;
plasma-wayland)
    . "$(dirname "$0")/lib/wayland.sh"
    start_kwin
    start_plasma
    MENU_OPEN=host_menu_drawn
    MENU_CLOSE=close_host_menu_drawn
    # No window of the program's own on Wayland: both buttons show the exported menu (at the
    # left one Plasma asks for Activate first, which fails).
    check_host_button plasma-wayland 1 exported
    check_host_button plasma-wayland 3 exported
    check_second_start_notified plasma-wayland
    mount_through_host plasma-wayland 1
    check_unannounced_then_announced plasma-wayland 3
    check_restart plasma-wayland restart_plasma 3
    check_quit plasma-wayland 1
    ;;
sway)
    . "$(dirname "$0")/lib/wayland.sh"
    start_sway
    MENU_OPEN=host_menu_drawn
    MENU_CLOSE=close_host_menu_drawn
    # No window of the program's own on Wayland: both buttons show the exported menu.
    check_host_button sway-waybar 1 exported
    check_host_button sway-waybar 3 exported
    check_unannounced_then_announced sway-waybar 3
    check_restart sway-waybar restart_waybar 3
    # Quit is the menu's last row: a click in its middle.
    choose_quit() {
        set -- $MENU_BOX
        click_at 1 $(($3 + $1 / 2)) $(($4 + $2 - 14))
    }
    check_quit sway-waybar 3
    ;;
*)
    fail "no such group of hosts: $GROUP"
    ;;
esac

cp "$WORK/results" "$ARTIFACTS/sni-hosts-$GROUP.txt"
cp "$WORK/app.log" "$ARTIFACTS/sni-hosts-$GROUP-app.log"
echo "StatusNotifierItem hosts ($GROUP): OK"
