#!/bin/sh
# The installed package (EXFATBAR_E2E_INSTALLED=1, after apt-get install ./build/exfatbar_*.deb):
# every file is where the policy, the desktop entries and the program expect it, each validated by
# its own tool; the tools folder and the helper are root's alone; polkitd knows every action; the
# installed exfatbar runs in the terminal, as root and as an ordinary user, and ends at Quit, and
# with a display it docks in a tray.
# tools/package-check.sh runs it (then the desktop user's road against the installed program).
. "$(dirname "$0")/lib/common.sh"
[ -n "${EXFATBAR_E2E_INSTALLED:-}" ] || skip "the package is not installed (EXFATBAR_E2E_INSTALLED)"
. "$(dirname "$0")/lib/polkit.sh"
unset DISPLAY WAYLAND_DISPLAY
need desktop-file-validate appstreamcli man stat

# --- the program on the PATH, and its bundle ---------------------------------------------------
program=$(command -v exfatbar) || fail "exfatbar is not on the PATH"
bundle=$(dirname "$(readlink -f "$program")")
echo "exfatbar: $program -> $bundle"
for part in exfatbar libexec/diskutil libexec/mount libexec/umount libexec/mount.exfat; do
    [ -x "$bundle/$part" ] || fail "no $bundle/$part"
done
[ -f "$bundle/lib/exfatbar-desktop.so" ] || fail "no desktop module in $bundle/lib"

# --- root's alone: the tools folder, whatever its links lead to, and the helper ----------------
# Owner root, and writable by nobody else.
roots_alone() {
    [ "$(stat -L -c '%u' "$1")" = 0 ] || fail "$1 is not root's"
    mode=$(stat -L -c '%a' "$1")
    [ $((0$mode & 022)) -eq 0 ] || fail "$1 is writable by others than root (mode $mode)"
}
tools=$(dirname "$bundle")/bin
roots_alone "$tools"
for tool in mount.exfat-fuse exfatfsck mkexfatfs exfatlabel dumpexfat exfatattrib; do
    [ -x "$tools/$tool" ] || fail "the tools folder has no $tool (or its link leads nowhere)"
    roots_alone "$tools/$tool"
done
[ -x "$HELPER_INSTALLED" ] || fail "no helper at $HELPER_INSTALLED, where the policy names it"
roots_alone "$HELPER_INSTALLED"
roots_alone "$(dirname "$HELPER_INSTALLED")"

# --- the desktop entries, the icon, AppStream, the manual --------------------------------------
applications=/usr/share/applications/org.exfatbar.exfatbar.desktop
autostart=/etc/xdg/autostart/org.exfatbar.exfatbar.desktop
for entry in "$applications" "$autostart"; do
    desktop-file-validate "$entry" || fail "$entry does not validate"
    exec_name=$(sed -n 's/^Exec=//p' "$entry")
    [ "$(command -v "$exec_name")" = "$program" ] || fail "$entry starts '$exec_name', not $program"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon for $entry"
done
grep -qx "X-LXQt-Need-Tray=true" "$autostart" || fail "the autostart entry does not ask for a tray"
metainfo=/usr/share/metainfo/org.exfatbar.exfatbar.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "$metainfo does not validate"
grep -q "<launchable type=\"desktop-id\">$(basename "$applications")</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $(basename "$applications")"
[ "$(man -w exfatbar)" = /usr/share/man/man1/exfatbar.1.gz ] || fail "man does not find exfatbar(1)"
MANWIDTH=80 man -l /usr/share/man/man1/exfatbar.1.gz 2>"$WORK/man.err" >"$WORK/man.txt" ||
    fail "the manual does not render: $(cat "$WORK/man.err")"
[ ! -s "$WORK/man.err" ] || fail "the manual renders with warnings: $(cat "$WORK/man.err")"
grep -q "$HELPER_INSTALLED" "$WORK/man.txt" || fail "the manual does not name the helper's place"
grep -q "$tools" "$WORK/man.txt" || fail "the manual does not name the tools folder"

# The icon a polkit agent shows for exfatbar's requests is the installed one.
policy_icon=$(sed -n 's|.*<icon_name>\(.*\)</icon_name>.*|\1|p' /usr/share/polkit-1/actions/org.exfatbar.policy)
[ -f "/usr/share/icons/hicolor/scalable/apps/$policy_icon.svg" ] ||
    fail "the policy names the icon '$policy_icon', which is not installed"

# --- polkitd knows every action, with the installed helper -------------------------------------
polkit_session
for action in mount mount-system unmount force-unmount detach detach-system install-tools; do
    pkaction --verbose --action-id "org.exfatbar.$action" >"$WORK/action.txt" ||
        fail "polkitd does not know org.exfatbar.$action"
    grep -q "org.freedesktop.policykit.exec.path -> $HELPER_INSTALLED" "$WORK/action.txt" ||
        fail "org.exfatbar.$action does not run $HELPER_INSTALLED: $(cat "$WORK/action.txt")"
done

# --- the installed program, in the terminal, as root and as a user -----------------------------
for who in root user; do
    if [ "$who" = user ]; then start_terminal as_user; else start_terminal; fi
    item_shown
    # Quit opens the menu and chooses its entry by title; the program must end with status 0.
    quit_terminal
    echo "the installed exfatbar as $who: menu, Quit, exit status 0"
done
# With a display and a tray, the installed program, as the user, loads its desktop module and
# docks in the tray.
if command -v Xvfb >/dev/null && command -v trayer >/dev/null; then
    start_xvfb 800x600 || fail "Xvfb did not start"
    DISPLAY=":$display_number" trayer --edge top --align right --widthtype request --height 22 \
        >"$WORK/trayer.log" 2>&1 &
    at_exit "kill $!"
    sleep 1
    AS_USER_EXEC=exec as_user env DISPLAY=":$display_number" "$program" >"$WORK/desktop.log" 2>&1 &
    at_exit "kill $!"
    wait_for 100 grep -q "in the tray" "$WORK/desktop.log" ||
        fail "the installed program did not dock in the tray: $(cat "$WORK/desktop.log")"
    echo "the installed exfatbar as the user, with a display: $(grep "in the tray" "$WORK/desktop.log")"
fi
# Through a pipe: the menu, and the end of the input ends it with status 0.
printf '\n' | "$program" >"$WORK/piped.txt" 2>&1 || fail "exit status $? at the end of the input"
grep -q "Choose 1-" "$WORK/piped.txt" || fail "no menu through a pipe: $(cat "$WORK/piped.txt")"
echo "installed package: OK"
