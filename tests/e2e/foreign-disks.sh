#!/bin/sh
# The other end-to-end tests on a machine that has an exFAT partition of someone else's: one is
# attached here that no test owns, the terminal, mount-and-eject and desktop roads run beside it in
# this test's mount namespace, and it must never be mounted, not even for a moment.
. "$(dirname "$0")/lib/common.sh"
[ "$(id -u)" -eq 0 ] || skip "attaching a loop partition needs root"
need mkfs.exfat
attach_disk 7 "NOT YOURS"
FOREIGN=$PART
majmin=$(cat "/sys/class/block/$FOREIGN/dev")

# A watcher looks at this namespace's mount table all the while: by device number (what the
# kernel mounted) and by source text (what the driver was given).
seen="$WORK/foreign-mounted"
(
    while :; do
        if awk -v dev="$majmin" -v src="/dev/$FOREIGN" \
            '$3 == dev { f = 1 } { for (i = 7; i < NF; i++) if ($i == "-" && $(i + 2) == src) f = 1 }
             END { exit !f }' /proc/self/mountinfo; then
            grep -e " $majmin " -e " /dev/$FOREIGN " /proc/self/mountinfo >>"$seen"
        fi
        sleep 0.05
    done
) &
WATCHER=$!
at_exit "kill $WATCHER"

here=$(dirname "$0")
for road in terminal mount-eject desktop; do
    echo "--- $road, beside $FOREIGN"
    "$here/$road.sh" "$BUILD" && status=0 || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq "$SKIP" ] || fail "$road failed beside $FOREIGN"
    [ ! -s "$seen" ] || fail "$FOREIGN was mounted during $road: $(cat "$seen")"
done
kill "$WATCHER"
[ ! -s "$seen" ] || fail "$FOREIGN was mounted: $(cat "$seen")"
echo "$FOREIGN was listed and never mounted: OK"
