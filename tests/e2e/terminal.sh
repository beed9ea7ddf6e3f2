#!/bin/sh
# The real program in its terminal front end, driven through a FIFO, a pipe and tmux. The machine
# may have disks of its own: the menu is checked for its frame (a separator, then Quit, last) and
# entries are chosen by their titles.
. "$(dirname "$0")/lib/common.sh"
unset DISPLAY WAYLAND_DISPLAY

# Through a FIFO: the item, a menu that ends with a separator and Quit, Quit chosen by its title.
start_terminal
at_exit "cp '$WORK/out' '$ARTIFACTS/terminal-fifo.txt'"
item_shown
grep -q "Enter opens the menu" "$WORK/out" || fail "no hint how to open the menu"
open_menu
last_two=$(since_mark | grep -v "^Choose" | tail -n 2)
printf '%s\n' "$last_two" | head -n 1 | grep -q -e "^ *----" || fail "no separator before Quit: $last_two"
printf '%s\n' "$last_two" | tail -n 1 | grep -q -e "^ *[0-9][0-9]*) Quit$" || fail "Quit is not last: $last_two"
since_mark | grep -q -e "^ *[0-9][0-9]*) \(Mount\|Eject\): " ||
    since_mark | grep -q "No exFAT drives found" || fail "neither entries nor the nothing-found entry"
# A second program for the same home says that one is running and ends; the first goes on.
"$APP" </dev/null >"$WORK/second.out" 2>&1 && status=0 || status=$?
[ "$status" -eq 1 ] || fail "a second program ended with status $status: $(cat "$WORK/second.out")"
grep -qx "exfatbar: already running for $HOME/exfat-volumes" "$WORK/second.out" ||
    fail "the second program did not say why it ended: $(cat "$WORK/second.out")"
kill -0 "$PID" || fail "the first program ended"
# Enter closes the menu and shows the item again; then Quit, found by its title.
mark
send ""
item_shown
quit_terminal
[ -d "$HOME/exfat-volumes" ] || fail "the mount base directory was not made"

# Through a pipe: Enter opens the menu, Enter closes it, then the input ends: exit status 0.
printf '\n\n' | "$APP" >"$WORK/pipe.out" 2>&1 && status=0 || status=$?
cp "$WORK/pipe.out" "$ARTIFACTS/terminal-end-of-input.txt"
[ "$status" -eq 0 ] || fail "end of input: exit status $status"
[ "$(grep -c '^exFAT$' "$WORK/pipe.out")" -eq 2 ] || fail "the item is not shown again"

if command -v tmux >/dev/null 2>&1; then
    session="exfatbar-$$"
    tmux -L "$session" new-session -d -x 100 -y 60 "$APP; echo EXITED \$?; sleep 30"
    at_exit "tmux -L $session kill-server"
    wait_for 50 sh -c "tmux -L $session capture-pane -p | grep -q '^exFAT$'" || fail "tmux: no item"
    tmux -L "$session" send-keys Enter
    wait_for 50 sh -c "tmux -L $session capture-pane -p | grep -q 'Choose 1-'" || fail "tmux: no menu"
    tmux -L "$session" capture-pane -p >"$ARTIFACTS/terminal-tmux.txt"
    quit=$(sed -n 's/^ *\([0-9][0-9]*\)) Quit$/\1/p' "$ARTIFACTS/terminal-tmux.txt" | tail -n 1)
    [ -n "$quit" ] || fail "tmux: no Quit entry on the screen"
    tmux -L "$session" send-keys "$quit" Enter
    wait_for 50 sh -c "tmux -L $session capture-pane -p | grep -q 'EXITED 0'" ||
        fail "tmux: Quit did not end the program with status 0"
else
    echo "tmux is not installed: the real-terminal part is skipped"
fi
echo "terminal front end: OK"
