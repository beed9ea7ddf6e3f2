#!/bin/sh
# The privileged helper when things go wrong, in the desktop user's setting (lib/polkit.sh), on
# real loop devices, with the installed helper run as pkexec runs it or through the real pkexec:
#
# - killed with TERM, and with KILL, while its driver is inside mount(2): the same user then
#   mounts the same partition with the plain verb, one driver runs on it, and after the eject
#   nothing of it is mounted anywhere and no staging folder is left;
# - one image behind two loop devices, both mounted at once, and a loop device laid over the whole
#   loop disk beside it: exactly one mounts, every time, and every file written survives;
# - the driver holds descriptors 0 to 2, its device and /dev/fuse, nothing of its caller's;
# - a driver that never finishes its mount: the helper answers within its deadline; a driver
#   stopped while its volume is ejected: the eject says so, and the next mount says what holds
#   the device, never a helper that does not exist;
# - every process of the user's session killed while a volume is mounted: the volume lives on (its
#   driver is outside the session), its file is read back, and the eject is clean.
# The results are kept in test-artifacts/helper-faults.txt.
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/polkit.sh"
unset DISPLAY WAYLAND_DISPLAY
need mkfs.exfat mount.exfat-fuse strace fsck.exfat
polkit_session
scratch_usr_local_sbin_with_driver

attach_users_disk 7 "FAULTS" own
STICK=$PART
STICK_DISK=$DISK
STICK_IMAGE=$image
MAJMIN=$(cat "/sys/class/block/$STICK/dev")
BASE="$USER_HOME/exfat-volumes"
as_user mkdir -p "$BASE"
RESULTS="$ARTIFACTS/helper-faults.txt"
: >"$RESULTS"
record() { printf '%-62s %s\n' "$1" "$2" | tee -a "$RESULTS"; }

# The helper through pkexec, as the user in their session (as exfatbar runs it).
helper() { as_users_child pkexec --disable-internal-agent "$HELPER_INSTALLED" "$@"; }
# The helper as pkexec runs it, without pkexec: for two at once, or under strace.
direct() { env -i PKEXEC_UID="$(id -u "$USER_NAME")" "$HELPER_INSTALLED" "$@"; }
# Where the partition whose device number is $1 is mounted, one a line.
mounts_of() { awk -v dev="$1" '$3 == dev { print $5 }' /proc/self/mountinfo; }
# The drivers of /dev/$1 (their processes), one a line.
drivers_of() { pgrep -f "mount.exfat -o .* /dev/$1 " || true; }
fresh_mount_point() {
    rm -rf "${BASE:?}/$1"
    as_user mkdir "$BASE/$1"
}
# Mounts /dev/$1 for the user through pkexec, writes the file $2 into it, and ejects it: all of it
# must work, and nothing of the partition stays mounted or running.
mount_write_eject() {
    fresh_mount_point "$1"
    helper mount "/dev/$1" "$BASE/$1" >"$WORK/mount.out" 2>&1 ||
        fail "/dev/$1 did not mount: $(cat "$WORK/mount.out")"
    as_user sh -c "echo '$2' >'$BASE/$1/$2'" || fail "cannot write $2 on /dev/$1"
    wait_for 20 sh -c "[ \"\$(pgrep -f '[m]ount.exfat -o .* /dev/$1 ' | wc -l)\" -eq 1 ]" ||
        fail "drivers of /dev/$1: $(drivers_of "$1" | tr '\n' ' ')"
    helper unmount "$BASE/$1" >"$WORK/unmount.out" 2>&1 ||
        fail "/dev/$1 did not unmount: $(cat "$WORK/unmount.out")"
    wait_for 50 sh -c "[ -z \"\$(pgrep -f '[m]ount.exfat -o .* /dev/$1 ')\" ]" ||
        fail "a driver of /dev/$1 stays: $(drivers_of "$1" | tr '\n' ' ')"
}

# --- killed while the driver mounts ---------------------------------------------------------------
for signal in TERM KILL; do
    fresh_mount_point "$STICK"
    delayed_mount 3 "$STICK" "$BASE/$STICK" >"$WORK/killed.out" 2>&1 &
    wait_for 50 pgrep -f "mount.exfat -o .* /dev/$STICK " || fail "$signal: the driver did not start"
    KILLED=$(pgrep -f "^$HELPER_INSTALLED mount /dev/$STICK ")
    kill -"$signal" "$KILLED"
    wait_for 100 has_ended "$KILLED" || fail "$signal: the helper did not end"
    # The driver's held mount(2) comes through (a killed helper could not stop it).
    sleep 3.5
    said=$(tr '\n' ' ' <"$WORK/killed.out")
    if [ "$signal" = TERM ]; then
        [ -z "$(mounts_of "$MAJMIN")" ] || fail "TERM: the helper left the stick mounted at $(mounts_of "$MAJMIN")"
        [ -z "$(left_behind)" ] || fail "TERM: the helper left $(left_behind)"
        case "$said" in *"stopped while mounting /dev/$STICK: nothing was mounted"*) ;;
            *) fail "TERM: the helper said: $said" ;;
        esac
    fi
    left=$(mounts_of "$MAJMIN" | tr '\n' ' ')
    mount_write_eject "$STICK" "after-$signal.txt"
    [ -z "$(mounts_of "$MAJMIN")" ] || fail "$signal: after the eject the stick is at $(mounts_of "$MAJMIN")"
    [ -z "$(left_behind)" ] || fail "$signal: staging folders stay: $(left_behind)"
    record "helper killed with $signal in the driver's mount" \
        "left: ${left:-nothing}; mounted again, one driver, ejected, nothing left"
done

# --- one volume, two ways in -----------------------------------------------------------------------
# A second loop device over the same image, and a loop device over the whole first loop disk
# (losetup -P /dev/loopN): each beside the stick, both mounted at the same moment, ten times.
attach_loop "$STICK_IMAGE"
TWIN_DISK=$LOOP
attach_loop "/dev/$STICK_DISK"
OVER_DISK=$LOOP
udev_settle
written=""
for other in "${TWIN_DISK}p1" "${OVER_DISK}p1"; do
    other_majmin=$(cat "/sys/class/block/$other/dev")
    both=0
    for round in $(seq 10); do
        fresh_mount_point "$STICK"
        fresh_mount_point "$other"
        # The helper as root would have it for a loop device of root's: the administrator's verb.
        direct mount-system "/dev/$STICK" "$BASE/$STICK" >"$WORK/first.out" 2>&1 &
        first=$!
        direct mount-system "/dev/$other" "$BASE/$other" >"$WORK/second.out" 2>&1 &
        second=$!
        wait "$first" && a=0 || a=$?
        wait "$second" && b=0 || b=$?
        mounted=""
        [ "$a" -eq 0 ] && mounted="$BASE/$STICK"
        [ "$b" -eq 0 ] && mounted="$mounted$BASE/$other"
        [ "$a" -eq 0 ] && [ "$b" -eq 0 ] && both=$((both + 1))
        [ "$a" -eq 0 ] || [ "$b" -eq 0 ] || fail "$other, round $round: neither mounted: $(cat "$WORK/first.out" "$WORK/second.out")"
        [ "$a" -ne 0 ] || [ "$b" -ne 0 ] || fail "$other, round $round: both mounted"
        grep -q "reads the same bytes as" "$WORK/first.out" "$WORK/second.out" ||
            fail "$other, round $round: the refusal says: $(cat "$WORK/first.out" "$WORK/second.out")"
        file="$other-$round.txt"
        echo "$file" >"$mounted/$file"
        written="$written $file"
        umount "$mounted" || fail "$other, round $round: $mounted did not unmount"
        wait_for 50 sh -c "[ -z \"\$(mounts_of $MAJMIN)\$(mounts_of $other_majmin)\" ]"
    done
    record "the stick and /dev/$other, mounted at once, 10 times" "exactly one mounted every time"
done
fsck.exfat -n "/dev/$STICK" >"$WORK/fsck.out" 2>&1 || fail "fsck: $(cat "$WORK/fsck.out")"
fresh_mount_point "$STICK"
helper mount "/dev/$STICK" "$BASE/$STICK" >/dev/null 2>&1 || fail "the stick did not mount"
for file in $written; do
    [ "$(cat "$BASE/$STICK/$file" 2>/dev/null)" = "$file" ] || fail "$file was lost: $(ls "$BASE/$STICK" | tr "\n" " ")"
done
helper unmount "$BASE/$STICK" >/dev/null 2>&1 || fail "the stick did not unmount"
record "files written through either device" "all 20 read back; fsck finds the volume clean"

# --- what the driver holds -------------------------------------------------------------------------
# The caller has descriptors of its own open (7 and 8); the helper, started through pkexec, hands
# the driver nothing of them, nor of its own.
fresh_mount_point "$STICK"
as_users_child sh -c "exec 7</etc/hostname 8>/dev/null; exec pkexec --disable-internal-agent \
    '$HELPER_INSTALLED' mount /dev/$STICK '$BASE/$STICK'" >"$WORK/mount.out" 2>&1 ||
    fail "the stick did not mount: $(cat "$WORK/mount.out")"
DRIVER=$(drivers_of "$STICK")
held=$(ls -l "/proc/$DRIVER/fd" | awk 'NR > 1 { print $9 " " $11 }' | sort -n | tr '\n' ',')
[ "$held" = "0 /dev/null,1 /dev/null,2 /dev/null,3 /dev/$STICK,4 /dev/fuse," ] ||
    fail "the driver holds: $held"
record "descriptors of the driver (pid $DRIVER)" "$held"
helper unmount "$BASE/$STICK" >/dev/null 2>&1 || fail "the stick did not unmount"

# --- drivers that do not answer -------------------------------------------------------------------
# A driver whose mount(2) does not come back within the helper's deadline (30 s): the helper says
# so within it, and leaves nothing behind.
fresh_mount_point "$STICK"
started=$(date +%s)
delayed_mount 45 "$STICK" "$BASE/$STICK" >"$WORK/slow.out" 2>&1 &
TRACER=$!
wait_for 50 pgrep -f "mount.exfat -o .* /dev/$STICK " || fail "the slow driver did not start"
SLOW=$(pgrep -f "^$HELPER_INSTALLED mount /dev/$STICK ")
SLOW_DRIVER=$(drivers_of "$STICK")
wait_for 400 has_ended "$SLOW" || fail "the helper did not answer within 40 s"
took=$(($(date +%s) - started))
grep -q "the exFAT driver did not finish mounting /dev/$STICK within 30 s: nothing was mounted" "$WORK/slow.out" ||
    fail "the helper said: $(cat "$WORK/slow.out")"
[ -z "$(mounts_of "$MAJMIN")" ] && [ -z "$(left_behind)" ] || fail "the slow mount left: $(mounts_of "$MAJMIN") $(left_behind)"
record "a driver whose mount does not come back" "answered in $took s: $(grep 'did not finish' "$WORK/slow.out")"
# The helper killed its driver; strace, which holds it in its mount(2), lets it go only when it
# is killed itself.
kill -9 $(pgrep -P "$TRACER") 2>/dev/null || true
wait_for 100 has_ended "$SLOW_DRIVER" || fail "the killed driver stays"
mount_write_eject "$STICK" "after-slow.txt"

# The driver stopped while nothing reads the volume: the eject takes it out of the mount table,
# and says that its driver has not let go; the next mount says what holds the device.
fresh_mount_point "$STICK"
helper mount "/dev/$STICK" "$BASE/$STICK" >/dev/null 2>&1 || fail "the stick did not mount"
DRIVER=$(drivers_of "$STICK")
kill -STOP "$DRIVER"
at_exit "kill -CONT $DRIVER"
started=$(date +%s)
helper unmount "$BASE/$STICK" >"$WORK/eject.out" 2>&1 && fail "an eject left unfinished says it is done"
took=$(($(date +%s) - started))
[ "$took" -le 5 ] || fail "the eject took $took s"
grep -q "has left the mount table, but its driver has not let it go yet: mount.exfat (pid $DRIVER) is stopped" "$WORK/eject.out" ||
    fail "the eject said: $(cat "$WORK/eject.out")"
record "the eject of a volume whose driver is stopped" "$took s: $(tr '\n' ' ' <"$WORK/eject.out")"
started=$(date +%s)
helper mount "/dev/$STICK" "$BASE/$STICK" >"$WORK/next.out" 2>&1 && fail "the next mount went on beside a stopped driver"
took=$(($(date +%s) - started))
grep -q "is busy" "$WORK/next.out" && fail "the next mount names a helper: $(cat "$WORK/next.out")"
grep -q "/dev/$STICK is still held by the driver of its last mount, mount.exfat (pid $DRIVER) is stopped" "$WORK/next.out" ||
    fail "the next mount said: $(cat "$WORK/next.out")"
record "the next mount of that device" "$took s: $(tr '\n' ' ' <"$WORK/next.out")"
kill -CONT "$DRIVER"
wait_for 100 has_ended "$DRIVER" || fail "the driver did not end once it went on"
mount_write_eject "$STICK" "after-stopped.txt"

# --- the session ends -------------------------------------------------------------------------------
# Every process of the user's session scope is killed (as logind does at a logout with
# KillUserProcesses=yes) while the volume is mounted: its driver is not among them.
fresh_mount_point "$STICK"
helper mount "/dev/$STICK" "$BASE/$STICK" >/dev/null 2>&1 || fail "the stick did not mount"
as_user sh -c "echo 'written before' >'$BASE/$STICK/session.txt'"
DRIVER=$(drivers_of "$STICK")
grep -qx "$DRIVER" "$SESSION_SCOPE/cgroup.procs" && fail "the driver runs in the user's session"
as_user sleep 600 &
wait_for 50 sh -c "[ -n \"\$(cat '$SESSION_SCOPE/cgroup.procs')\" ]" || fail "nothing runs in the session"
killed=$(wc -l <"$SESSION_SCOPE/cgroup.procs")
echo 1 >"$SESSION_SCOPE/cgroup.kill"
wait_for 50 sh -c "[ -z \"\$(cat '$SESSION_SCOPE/cgroup.procs')\" ]" || fail "the session's processes did not end"
sleep 1
kill -0 "$DRIVER" || fail "the driver went with the session"
[ "$(cat "$BASE/$STICK/session.txt")" = "written before" ] || fail "the volume went with the session"
driver_cgroup=$(sed -n 's/^0:://p' "/proc/$DRIVER/cgroup")
helper unmount "$BASE/$STICK" >"$WORK/unmount.out" 2>&1 || fail "the eject after the session: $(cat "$WORK/unmount.out")"
[ -z "$(mounts_of "$MAJMIN")" ] || fail "the stick stays at $(mounts_of "$MAJMIN")"
record "the session's processes ($killed) killed while mounted" \
    "the driver lives on in the cgroup $driver_cgroup; file read back; ejected"

# --- under systemd ------------------------------------------------------------------------------------
# Where systemd manages the system (/run/systemd/system), the driver is started by systemd-run in
# a scope of its own. No systemd runs here: a stand-in systemd-run of root's, on an overlay of
# /usr/bin in this namespace, records what it is asked and runs the driver as systemd-run would.
overlay /usr/bin
cat >/usr/bin/systemd-run <<STANDIN
#!/bin/sh
printf '%s\n' "\$@" >"$WORK/systemd-run.args"
while [ "\$1" != "--" ]; do shift; done
shift
exec "\$@"
STANDIN
chmod 755 /usr/bin/systemd-run
mkdir /run/systemd/system
fresh_mount_point "$STICK"
direct mount "/dev/$STICK" "$BASE/$STICK" >"$WORK/systemd.out" 2>&1 ||
    fail "the mount under systemd failed: $(cat "$WORK/systemd.out")"
rmdir /run/systemd/system
[ "$(head -n 8 "$WORK/systemd-run.args" | tr '\n' ' ')" = "--scope --quiet --collect --slice=system.slice --unit=exfatbar-volume-$STICK-$(sed -n 's/^--unit=exfatbar-volume-[^-]*-//p' "$WORK/systemd-run.args") --description=exfatbar: the exFAT volume of /dev/$STICK -- /usr/local/sbin/mount.exfat " ] ||
    fail "systemd-run was asked: $(tr '\n' ' ' <"$WORK/systemd-run.args")"
[ -n "$(mounts_of "$MAJMIN")" ] || fail "the driver started through systemd-run mounted nothing"
direct unmount "$BASE/$STICK" >/dev/null 2>&1 || fail "the stick did not unmount"
record "a mount where systemd manages the system" "systemd-run $(head -n 7 "$WORK/systemd-run.args" | tr '\n' ' ')..."
echo "helper faults: OK"
