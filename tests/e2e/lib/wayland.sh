# Shared by the end-to-end tests on Wayland: sourced after common.sh and trays.sh, never run.
#
# start_sway (root only, in the test's own mount namespace): sway 1.7, headless (no display, the pixman renderer), with waybar as its bar, whose
# tray module hosts StatusNotifierItems (and is the watcher). sway refuses to run as root: the
# session is a throwaway user's (WAYLAND_USER, in an overlay of /etc), with its own runtime folder
# and session bus; the program and the test's bus client ($CLIENT) run as that user too
# (start_fixture_app runs $START_AS). The headless seat has no pointer until wayvnc runs (no
# client needs to connect). Once started, screenshot (grim), pointer_to, click_at (swaymsg's seat
# commands), close_menu and watcher_owner act on this session instead of X11's.

WAYLAND_USER=exfatbar-wayland
WAYLAND="$WORK/wayland"

# Runs the rest of the arguments as the session's user, in the session. A script of its own
# (start_sway writes it): a job started with it (not with this function, whose job would be a
# subshell) has the program's own process id, which the test's clean-up kills.
as_wayland_user() { "$WAYLAND/as-user" "$@"; }

write_wayland_scripts() {
    cat >"$WAYLAND/as-user" <<EOF
#!/bin/sh
exec setpriv --reuid=$WAYLAND_USER --regid=$WAYLAND_USER --init-groups \\
    env -i HOME="$WAYLAND/home" USER=$WAYLAND_USER XDG_RUNTIME_DIR="$WAYLAND/runtime" \\
    WAYLAND_DISPLAY=wayland-1 XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway \\
    DBUS_SESSION_BUS_ADDRESS="\$(cat "$WAYLAND/bus.address" 2>/dev/null)" \\
    SWAYSOCK="\$(ls "$WAYLAND"/runtime/sway-ipc.*.sock 2>/dev/null | head -n 1)" \\
    PATH=/usr/bin:/bin LANG=C.UTF-8 "\$@"
EOF
    # The test's bus client, as the session's user: the session bus lets no one else in.
    cp "$CLIENT" "$WAYLAND/sni-client.bin"
    printf '#!/bin/sh\nexec %s/as-user %s/sni-client.bin "$@"\n' "$WAYLAND" "$WAYLAND" \
        >"$WAYLAND/sni-client"
    chmod 755 "$WAYLAND/as-user" "$WAYLAND/sni-client" "$WAYLAND/sni-client.bin"
}

start_sway() {
    [ "$(id -u)" -eq 0 ] && [ -n "${EXFATBAR_E2E_PRIVATE:-}" ] ||
        skip "sway's session is a throwaway user's: root and the test's own namespace needed"
    need sway swaymsg waybar grim wayvnc useradd setpriv
    layer="$WORK/overlay-etc"
    mkdir -p "$layer/upper" "$layer/work"
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$layer/upper,workdir=$layer/work" /etc
    at_exit "umount -l /etc"
    useradd --uid $((TEST_UID + 3)) --no-create-home --home-dir "$WAYLAND/home" --shell /bin/sh \
        --user-group "$WAYLAND_USER"
    chmod 755 "$WORK"
    mkdir -p "$WAYLAND/home" "$WAYLAND/runtime" "$WAYLAND/shots"
    chown "$WAYLAND_USER:$WAYLAND_USER" "$WAYLAND/home" "$WAYLAND/runtime" "$WAYLAND/shots"
    chmod 700 "$WAYLAND/runtime"
    write_wayland_scripts
    cat >"$WAYLAND/sway.conf" <<EOF
output HEADLESS-1 resolution 1024x768
xwayland disable
bar {
    swaybar_command $WAYLAND/bar.sh
}
EOF
    # sway runs its bar command as one program name.
    printf '#!/bin/sh\nexec waybar -c %s/waybar.json -s %s/waybar.css\n' "$WAYLAND" "$WAYLAND" \
        >"$WAYLAND/bar.sh"
    chmod 755 "$WAYLAND/bar.sh"
    cat >"$WAYLAND/waybar.json" <<EOF
{ "layer": "top", "position": "top", "height": 30, "modules-right": ["tray"],
  "tray": { "icon-size": 22, "spacing": 8 } }
EOF
    printf '* { font-family: DejaVu Sans; font-size: 13px; }\nwindow#waybar { background: #333333; }\n' \
        >"$WAYLAND/waybar.css"
    as_wayland_user dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
        3>"$WAYLAND/bus.address" 4>"$WAYLAND/bus.pid"
    at_exit "kill $(cat "$WAYLAND/bus.pid")"
    # Its socket is named by sway itself: SWAYSOCK, empty as yet, would name none.
    "$WAYLAND/as-user" env -u SWAYSOCK WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$WAYLAND/sway.conf" >"$WORK/sway.log" 2>&1 &
    SWAY_PID=$!
    at_exit "kill $SWAY_PID"
    wait_for 100 test -S "$WAYLAND/runtime/wayland-1" || fail "sway did not start: $(cat "$WORK/sway.log")"
    wait_for 100 sh -c "ls '$WAYLAND'/runtime/sway-ipc.*.sock" || fail "sway's IPC socket did not come: $(ls "$WAYLAND/runtime"; tail -n 20 "$WORK/sway.log")"
    "$WAYLAND/as-user" wayvnc -u "$WAYLAND/runtime/wayvnc.sock" >"$WORK/wayvnc.log" 2>&1 &
    at_exit "kill $!"
    wait_for 100 sh -c "'$WAYLAND/as-user' dbus-send --session --print-reply \
        --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.kde.StatusNotifierWatcher | grep -q true" ||
        fail "waybar's StatusNotifierWatcher did not start"
    START_AS="$WAYLAND/as-user"
    CLIENT="$WAYLAND/sni-client"
    # The headless output draws the pointer into the picture: away from the menus, it rests on an
    # empty stretch of the bar, which a menu's changes are not looked for in.
    AWAY_X=300 AWAY_Y=3
    screenshot() {
        as_wayland_user grim "$WAYLAND/shots/shot.png" && cp "$WAYLAND/shots/shot.png" "$1"
    }
    pointer_to() { as_wayland_user swaymsg -q seat - cursor set "$1" "$2"; }
    click_at() {
        pointer_to "$2" "$3"
        as_wayland_user swaymsg -q seat - cursor press "button$1"
        as_wayland_user swaymsg -q seat - cursor release "button$1"
    }
    # A click beside the menu closes it.
    close_menu() { click_at 1 "${AWAY_X:-500}" "${AWAY_Y:-400}"; }
    watcher_owner() {
        as_wayland_user dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.GetNameOwner string:org.kde.StatusNotifierWatcher 2>/dev/null |
            sed -n 's/.*string "\(.*\)"/\1/p'
    }
}

# sway starts its bar again on a reload: waybar, and with it the tray's watcher, restart.
restart_waybar() {
    old_owner=$(watcher_owner)
    as_wayland_user swaymsg -q reload
    wait_for_new_watcher "$old_owner" "the new waybar's watcher"
}

# start_kwin: KWin 5.27 on Wayland, headless (--virtual, OpenGL compositing through llvmpipe), on
# the test's session bus, as root; then start_plasma (trays.sh) brings up kded5, the activity
# manager and plasmashell on it. The installed kwin_wayland carries the file capability
# cap_sys_resource, which a machine that does not grant it refuses to run: a plain copy runs.
# KWin serves its screenshots and its fake input (org_kde_kwin_fake_input, which
# tests/tools/kwin-session.py drives) to any program here, its permission checks off.
KWIN_DISPLAY=exfatbar-e2e-kwin
KWIN_SESSION_TOOL="$(cd "$(dirname "$0")/../tools" && pwd)/kwin-session.py"
kwin_session() { env WAYLAND_DISPLAY="$KWIN_DISPLAY" /usr/bin/python3 "$KWIN_SESSION_TOOL" "$@"; }
start_kwin() {
    need kwin_wayland kded5 plasmashell convert
    /usr/bin/python3 -c 'import dbus' 2>/dev/null || skip "no python3-dbus"
    cp /usr/bin/kwin_wayland "$WORK/kwin_wayland"
    env -u DISPLAY KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
        LIBGL_ALWAYS_SOFTWARE=1 "$WORK/kwin_wayland" --virtual --width 1280 --height 800 --socket "$KWIN_DISPLAY" \
        --no-lockscreen --no-global-shortcuts --no-kactivities >"$WORK/kwin.log" 2>&1 &
    KWIN_PID=$!
    at_exit "kill $KWIN_PID"
    wait_for 200 test -S "$XDG_RUNTIME_DIR/$KWIN_DISPLAY" || fail "KWin did not start: $(tail -n 20 "$WORK/kwin.log")"
    wait_for 200 sh -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.kde.KWin | grep -q true" ||
        fail "KWin is not on the bus: $(tail -n 20 "$WORK/kwin.log")"
    # Plasma and the program as in a Plasma Wayland session (no X display: this KWin has no
    # Xwayland).
    PLASMA_ENVIRONMENT="XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
        XDG_SESSION_TYPE=wayland QT_QUICK_BACKEND=software LIBGL_ALWAYS_SOFTWARE=1
        QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$KWIN_DISPLAY DISPLAY="
    PLASMA_ACTIVITIES=/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd
    [ -x "$PLASMA_ACTIVITIES" ] || skip "no kactivitymanagerd"
    START_AS="env -u DISPLAY XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=$KWIN_DISPLAY"
    screenshot() {
        kwin_session screenshot "$WORK/kwin.ppm" && convert "$WORK/kwin.ppm" "$1"
    }
    pointer_to() { kwin_session move "$1" "$2"; }
    click_at() { kwin_session click "$1" "$2" "$3"; }
    # A click on the desktop closes a menu.
    close_menu() { click_at 1 "${AWAY_X:-500}" "${AWAY_Y:-400}"; }
    press_key() { kwin_session key "$1"; }
    # An entry chosen with the keys while the pointer rests on the item leaves Plasma's panel
    # taking the pointer for still on the item (hovered, its tool tip up, whatever the pointer
    # does next); a click on an empty stretch of the panel ends that.
    AFTER_KEYBOARD_CHOICE=release_plasma_panel
}
release_plasma_panel() {
    sleep 0.5
    click_at 1 640 785
    press_key Escape
    pointer_to "${AWAY_X:-500}" "${AWAY_Y:-400}"
}
