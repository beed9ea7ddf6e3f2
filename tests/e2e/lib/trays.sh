# Shared by the end-to-end tests of the tray hosts: sourced after common.sh, never run.
#
# - start_display: Xvfb of the test's own, and a session bus of its own (whose activated services,
#   xfconfd for one, see the test's HOME);
# - a copy of the program's bundle whose disk listing is a file the test writes (listing ...),
#   so that the menu holds exactly the entries the test chose; "hang" makes the listing never
#   answer. Everything else (mount list, mounting) is the real program's;
# - start_watcher, start_gtk_tray, start_xfce_panel: StatusNotifierItem hosts (their processes
#   in WATCHER_PID, GTK_TRAY_PID, PANEL_PID);
# - host_menu BUTTON X Y NAME: clicks and waits for the menu window that appears, saves a
#   screenshot NAME, and sets MENU (its window) and MENU_HEIGHT.

need Xvfb xdotool xwininfo xprop import dbus-daemon dbus-update-activation-environment

start_display() {
    start_xvfb 1024x768 || skip "Xvfb cannot start"
    export DISPLAY=":$display_number"
    wait_for 50 xwininfo -root || skip "Xvfb cannot start"
    dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
        3>"$WORK/bus.address" 4>"$WORK/bus.pid"
    at_exit "kill $(cat "$WORK/bus.pid")"
    DBUS_SESSION_BUS_ADDRESS=$(cat "$WORK/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    export XDG_CONFIG_HOME="$HOME/.config" XDG_RUNTIME_DIR="$WORK/runtime"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR DISPLAY
}

# The bundle with the test's listing.
FIXTURE_APP="$WORK/app/exfatbar.app/exfatbar"
make_fixture_bundle() {
    mkdir -p "$WORK/app"
    cp -a "$BUILD/exfatbar.app" "$BUILD/bin" "$WORK/app/"
    cat >"$WORK/app/exfatbar.app/libexec/diskutil" <<EOF
#!/bin/sh
# The listing the test writes, in place of the machine's; the file hang makes it never answer.
[ "\$1" = list ] || exec "$BUILD/exfatbar.app/libexec/diskutil" "\$@"
while [ -e "$WORK/hang" ]; do sleep 0.1; done
exec cat "$WORK/listing.txt"
EOF
    : >"$WORK/listing.txt"
}
# The listing's partitions, one argument each: "IDENTIFIER SIZE LABEL".
listing() {
    {
        echo "/dev/fixture:"
        echo "   #:                       TYPE NAME                          SIZE   IDENTIFIER"
        index=1
        for partition in "$@"; do
            set -- $partition
            printf '%4d:               Windows_NTFS %-20s %10s   %s\n' "$index" "$3" "$2 GB" "$1"
            index=$((index + 1))
        done
    } >"$WORK/listing.tmp"
    mv "$WORK/listing.tmp" "$WORK/listing.txt"
}

# Starts the program of the fixture bundle (through $START_AS, when a session of another user
# runs it). Sets PID.
start_fixture_app() {
    ${START_AS:-} "$FIXTURE_APP" >"$WORK/app.log" 2>&1 &
    PID=$!
    at_exit "kill $PID"
}

start_watcher() {
    need status-notifier-watcher
    status-notifier-watcher >"$WORK/watcher.log" 2>&1 &
    WATCHER_PID=$!
    at_exit "kill $WATCHER_PID"
    wait_for 50 sh -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true" ||
        fail "the StatusNotifierWatcher did not start"
}

# gtk-sni-tray-standalone, a bar at the top with the items at its end. Sets ICON_X, ICON_Y.
start_gtk_tray() {
    need gtk-sni-tray-standalone
    gtk-sni-tray-standalone --top --end -s 30 >"$WORK/gtk-tray.log" 2>&1 &
    GTK_TRAY_PID=$!
    at_exit "kill $GTK_TRAY_PID"
    ICON_X=1009 ICON_Y=15
}

# xfce4-panel with one panel at the top that holds the status tray alone; $1 is the tray's
# "menu is primary action" (true or false). Sets ICON_X, ICON_Y.
start_xfce_panel() {
    need xfce4-panel xfconf-query
    channel="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
    mkdir -p "$channel"
    cat >"$channel/xfce4-panel.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="menu-is-primary" type="bool" value="$1"/>
    </property>
  </property>
</channel>
EOF
    # xfconfd, once started, keeps the channel and no longer reads the file.
    xfconf-query -c xfce4-panel -p /plugins/plugin-1/menu-is-primary -n -t bool -s "$1"
    xfce4-panel >"$WORK/xfce-panel.log" 2>&1 &
    PANEL_PID=$!
    at_exit "kill $PANEL_PID"
    ICON_X=12 ICON_Y=14
}

# The visible top-level windows, one id a line.
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }

# Clicks button $1 at ($2, $3) and waits for a menu window to appear; saves the screenshot $4.
# Sets MENU and MENU_HEIGHT.
host_menu() {
    visible_windows >"$WORK/before"
    xdotool mousemove "$2" "$3" click "$1"
    MENU=""
    tries=100
    while [ -z "$MENU" ]; do
        sleep 0.1
        MENU=$(visible_windows | comm -13 "$WORK/before" - | while read -r id; do
            geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
            set -- $geometry
            # A menu: not a tool tip, not the bar.
            ! xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_TOOLTIP" &&
                [ "${2:-0}" -gt 30 ] && [ "${1:-0}" -lt 1000 ] && echo "$id"
        done | head -n 1)
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "no menu after a click of button $1: $(cat "$WORK/app.log")"
    done
    sleep 0.5
    MENU_HEIGHT=$(xdotool getwindowgeometry "$MENU" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
    import -window root "$ARTIFACTS/$4"
    echo "a menu $MENU_HEIGHT pixels high after a click of button $1: $ARTIFACTS/$4"
}
close_host_menu() {
    xdotool key Escape
    wait_for 50 sh -c "! xdotool search --onlyvisible --name '' | grep -qx '$MENU'" ||
        fail "the menu did not close"
}
# Whether the window $1 belongs to the program (its own menu, class exfatbar).
is_programs_window() { xprop -id "$1" WM_CLASS 2>/dev/null | grep -q '"exfatbar"'; }

# The program's own menu, the window $1, opens beside the icon centred at (ICON_X, ICON_Y): clear
# of it (of its upper or lower half at least, the smallest icon being 16 pixels high), on the
# panel's side (below an icon in the screen's upper half, above one in the lower half), and
# within the screen. Prints where it opened, or what is wrong and fails.
menu_beside_icon() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    screen_height=$(xwininfo -root | sed -n 's/.*Height: //p')
    screen_width=$(xwininfo -root | sed -n 's/.*Width: //p')
    menu="the menu ${WIDTH}x$HEIGHT+$X+$Y"
    if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt "$screen_width" ] ||
        [ $((Y + HEIGHT)) -gt "$screen_height" ]; then
        echo "$menu is not within the screen"
        return 1
    fi
    if [ "$ICON_Y" -lt $((screen_height / 2)) ]; then
        [ "$Y" -ge $((ICON_Y + 8)) ] || { echo "$menu is not below the icon at $ICON_X,$ICON_Y"; return 1; }
        echo "below the icon"
    else
        [ $((Y + HEIGHT)) -le $((ICON_Y - 8)) ] || { echo "$menu is not above the icon at $ICON_X,$ICON_Y"; return 1; }
        echo "above the icon"
    fi
}

# --- hosts that draw the item and its menu themselves (Plasma, GNOME Shell, Wayland's) ----------
# Their icons and menus are no windows of their own (GNOME Shell draws both in its stage; on
# Wayland nothing is an X window): the item is found on a screenshot by its colour, and a menu by
# what a click changed on the screen. The screen is X11's (xdotool, import) unless a Wayland
# session of lib/wayland.sh replaces these three.
screenshot() { import -window root "$1"; }
pointer_to() { xdotool mousemove "$1" "$2"; }
# Clicks button $1 at ($2, $3).
click_at() { xdotool mousemove "$2" "$3" click "$1"; }

# The box of the program's icon on the screen now (its colour is the one titleIcon paints):
# sets ICON_X, ICON_Y (its centre) and ICON_BOX ("X0,Y0 X1,Y1"). False when it is not shown.
find_icon() {
    # The pointer away from the panels: a hovered icon is drawn highlighted. It moves each time,
    # so that a host that missed its leaving gets another motion.
    pointer_to "$((${AWAY_X:-500} + 1))" "${AWAY_Y:-400}"
    pointer_to "${AWAY_X:-500}" "${AWAY_Y:-400}"
    sleep 0.3
    screenshot "$WORK/find.png" 2>/dev/null || return 1
    box=$(convert "$WORK/find.png" -alpha off -fill black -fuzz 3% +opaque "#1f4e8c" \
        -fill white -opaque "#1f4e8c" -trim -format '%w %h %X %Y' info: 2>/dev/null) || return 1
    set -- $box
    x=${3#+} y=${4#+}
    [ "$1" -ge 12 ] && [ "$1" -le 64 ] && [ "$2" -ge 12 ] && [ "$2" -le 64 ] || return 1
    ICON_X=$((x + $1 / 2)) ICON_Y=$((y + $2 / 2))
    ICON_BOX="$((x - 8)),$((y - 8)) $((x + $1 + 8)),$((y + $2 + 8))"
}
# Waits up to $1 seconds for the icon to show; keeps the last screen looked at in the artifacts
# when it does not.
wait_for_icon() {
    tries=$(($1 * 2))
    while ! find_icon; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            cp "$WORK/find.png" "$ARTIFACTS/no-icon.png" 2>/dev/null || true
            return 1
        fi
        sleep 0.5
    done
}

# "W H X Y" of what differs between the screenshots $1 and $2 on the side of the item away from
# its panel (where its menu opens; the panel itself, its clock say, changes on its own), or
# "0 0 0 0".
changed_box() {
    height=$(identify -format '%h' "$1")
    top=${ICON_BOX#*,}
    top=${top%% *}
    bottom=${ICON_BOX##*,}
    if [ "$ICON_Y" -gt $((height / 2)) ]; then
        region="10000x${top}+0+0"
    else
        region="10000x$((height - bottom))+0+$bottom"
    fi
    offset=0
    [ "$ICON_Y" -gt $((height / 2)) ] || offset=$bottom
    convert "$1" "$2" -compose difference -composite -crop "$region" +repage -colorspace gray \
        -threshold 2% -trim -format '%w %h %X %Y' info: 2>/dev/null |
        awk -v offset="$offset" '{ if ($1 <= 1 && $2 <= 1) print "0 0 0 0";
            else print $1, $2, $3 + 0, $4 + offset }'
}

# As host_menu, for a host that draws its menu itself: clicks button $1 at ($2, $3) and waits for
# what the click changes on the screen to settle; saves the screenshot $4. Sets MENU_HEIGHT, and
# MENU to the program's own menu window when that is what opened (empty otherwise), and
# MENU_BOX to the menu's "W H X Y" on the screen.
host_menu_drawn() {
    button=$1 shot=$4
    # The screen before, with the pointer away (a hovered item shows its tool tip), then the click
    # at once.
    pointer_to "${AWAY_X:-500}" "${AWAY_Y:-400}"
    sleep 0.5
    screenshot "$WORK/before-menu.png"
    visible_windows >"$WORK/before"
    click_at "$1" "$2" "$3"
    last=""
    tries=40
    while :; do
        sleep 0.5
        screenshot "$WORK/menu.png"
        box=$(changed_box "$WORK/before-menu.png" "$WORK/menu.png")
        # Settled: the same box twice, and a menu's (taller than a tool tip).
        set -- $box
        [ "$box" = "$last" ] && [ "$2" -gt 40 ] && break
        last=$box
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "no menu after a click: $(cat "$WORK/app.log")"
    done
    cp "$WORK/menu.png" "$ARTIFACTS/$shot"
    MENU_BOX=$box
    MENU_HEIGHT=$2
    MENU=$(visible_windows | comm -13 "$WORK/before" - | while read -r id; do
        is_programs_window "$id" && echo "$id"
    done | head -n 1)
    echo "a menu $MENU_HEIGHT pixels high after a click of button $button: $ARTIFACTS/$shot"
}
close_host_menu_drawn() {
    close_menu
    sleep 1
}
close_menu() { xdotool key Escape; }
# Presses the key $1 (Down, Return, Escape).
press_key() { xdotool key "$1"; }

# KDE Plasma 5 on X11 (plasma-workspace, plasma-desktop): kded5, whose module is the
# StatusNotifierWatcher, and plasmashell with its default panel at the bottom (its processes in
# KDED_PID, PLASMA_PID).
PLASMA_ENVIRONMENT="XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
    XDG_SESSION_TYPE=x11 QT_QUICK_BACKEND=software LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb"
start_plasma() {
    need kded5 plasmashell
    [ -d /usr/share/plasma/shells ] || skip "no Plasma shell package (plasma-desktop)"
    if [ -n "${PLASMA_ACTIVITIES:-}" ]; then
        # Not started by the bus on Wayland, and plasmashell stops loading without it.
        # shellcheck disable=SC2086 # a list of assignments
        env $PLASMA_ENVIRONMENT "$PLASMA_ACTIVITIES" >>"$WORK/activities.log" 2>&1 &
        ACTIVITIES_PID=$!
        at_exit "kill $ACTIVITIES_PID"
    fi
    # env takes the place of the job's process: $! is the program's own.
    # shellcheck disable=SC2086 # a list of assignments
    env $PLASMA_ENVIRONMENT kded5 >>"$WORK/kded.log" 2>&1 &
    KDED_PID=$!
    at_exit "kill $KDED_PID"
    wait_for 100 sh -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true" ||
        fail "kded5's StatusNotifierWatcher did not start: $(cat "$WORK/kded.log")"
    # shellcheck disable=SC2086 # a list of assignments
    env $PLASMA_ENVIRONMENT plasmashell --no-respawn >>"$WORK/plasma.log" 2>&1 &
    PLASMA_PID=$!
    at_exit "kill $PLASMA_PID"
}
stop_plasma() {
    kill "$PLASMA_PID" "$KDED_PID" ${ACTIVITIES_PID:-} 2>/dev/null || true
    wait "$PLASMA_PID" "$KDED_PID" ${ACTIVITIES_PID:-} 2>/dev/null || true
}
# As a crashed plasmashell comes back: the watcher with it.
restart_plasma() {
    stop_plasma
    start_plasma
}

# GNOME Shell 43 on X11 with the AppIndicator extension. Root only, in the test's own mount
# namespace: logind's state is hidden (a tmpfs over /run/systemd; the shell would take the
# machine's stale one), a system bus of the test's own serves the shell's indicators, with no
# service to activate (a tmpfs over the system services). The shell starts in the overview:
# Escape closes it. Its process in SHELL_PID.
gnome_system_bus() {
    [ -n "${EXFATBAR_E2E_PRIVATE:-}" ] || skip "GNOME Shell needs the test's own mount namespace"
    mkdir -p /run/systemd
    mount -t tmpfs exfatbar-e2e-gnome /run/systemd
    at_exit "umount -l /run/systemd"
    mount -t tmpfs exfatbar-e2e-gnome /usr/share/dbus-1/system-services
    at_exit "umount -l /usr/share/dbus-1/system-services"
    mount -t tmpfs -o mode=755 exfatbar-e2e-gnome /run/dbus
    at_exit "umount -l /run/dbus"
    dbus-daemon --system --fork --nopidfile --nosyslog --print-pid >"$WORK/system-bus.pid"
    at_exit "kill $(cat "$WORK/system-bus.pid")"
}
# The bus name of the StatusNotifierWatcher's owner now, or nothing.
watcher_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetNameOwner string:org.kde.StatusNotifierWatcher 2>/dev/null |
        sed -n 's/.*string "\(.*\)"/\1/p'
}
# Waits up to 30 seconds for a StatusNotifierWatcher other than the one named $1 (the old
# owner) to take the name; fails saying $2 did not come.
wait_for_new_watcher() {
    tries=300
    while owner=$(watcher_owner); [ -z "$owner" ] || [ "$owner" = "$1" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "$2 did not appear"
        sleep 0.1
    done
}
start_gnome_shell() {
    need gnome-shell gsettings
    [ -d /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com ] ||
        skip "no AppIndicator extension (gnome-shell-extension-appindicator)"
    gsettings set org.gnome.shell enabled-extensions "['ubuntu-appindicators@ubuntu.com']"
    gsettings set org.gnome.shell disable-user-extensions false
    XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=x11 LIBGL_ALWAYS_SOFTWARE=1 \
        gnome-shell --x11 --replace --sm-disable >>"$WORK/gnome-shell.log" 2>&1 &
    SHELL_PID=$!
    at_exit "kill $SHELL_PID"
    wait_for 300 sh -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true" ||
        fail "GNOME Shell's StatusNotifierWatcher did not start: $(tail -n 20 "$WORK/gnome-shell.log")"
    sleep 3
    # Out of the overview it starts in.
    xdotool key Escape
    sleep 1
}
