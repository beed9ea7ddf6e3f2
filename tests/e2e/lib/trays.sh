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
    display_number=$(( ($$ % 300) + 400 ))
    Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    at_exit "kill $!"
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

# Starts the program of the fixture bundle. Sets PID.
start_fixture_app() {
    "$FIXTURE_APP" >"$WORK/app.log" 2>&1 &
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
