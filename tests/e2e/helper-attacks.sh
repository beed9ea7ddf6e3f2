#!/bin/sh
# The privileged helper against a user who tries to steer it: a table of attacks, each run by the
# throwaway user through the real pkexec (or, for the forged caller, directly), each refused with
# a clear line, nothing mounted anywhere it should not be and nothing deleted. Then 40 mounts while
# the user swaps their folder for a link to root's folder and back: none lands anywhere but the
# user's own folder. The results are kept in test-artifacts/helper-attacks.txt.
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/polkit.sh"
unset DISPLAY WAYLAND_DISPLAY
need mkfs.exfat mkfs.ext4 mount.exfat-fuse
polkit_session
scratch_usr_local_sbin_with_driver

attach_users_disk 7 "ATTACKED" own
STICK=$PART
MAJMIN=$(cat "/sys/class/block/$STICK/dev")
attach_users_disk 7 - own
EXT4=$PART
mkfs.ext4 -q "/dev/$EXT4"
BASE="$USER_HOME/exfat-volumes"
mkdir -p "$BASE"
chown "$USER_NAME:$USER_NAME" "$BASE"
# Root's folders the attacks aim at, with a file each that must stay.
ROOTDIR="$WORK/root-folder"
mkdir -p "$ROOTDIR/$STICK"
echo "root's" >"$ROOTDIR/kept.txt"
RESULTS="$ARTIFACTS/helper-attacks.txt"
: >"$RESULTS"

# The helper through pkexec, as the user: pkexec asks polkit about its parent, a shell of the
# user's in their session (as exfatbar is).
helper() { as_users_child pkexec --disable-internal-agent "$HELPER_INSTALLED" "$@"; }
# The same, cut off after a minute: a helper that hangs fails the test instead of holding it up.
helper_within_a_minute() {
    AS_USER_EXEC="timeout 60" helper "$@"
}
# The mount points of the stick now, one a line.
stick_mounts() { awk -v dev="$MAJMIN" '$3 == dev { print $5 }' /proc/self/mountinfo; }
fresh_mount_point() {
    rm -rf "${BASE:?}/$STICK"
    as_user mkdir "$BASE/$STICK"
}
intact() {
    [ "$(cat "$ROOTDIR/kept.txt")" = "root's" ] && [ -d "$ROOTDIR/$STICK" ] &&
        ! awk -v dir="$ROOTDIR" 'index($5, dir) == 1 { f = 1 } END { exit !f }' /proc/self/mountinfo
}

# attack NAME EXPECTED COMMAND...: COMMAND must fail, saying EXPECTED, with the stick mounted
# nowhere (or where $ALLOWED says it already stood) and root's folder untouched.
ALLOWED=""
attack() {
    name=$1 expected=$2
    shift 2
    "$@" >"$WORK/attack.out" 2>&1 && status=0 || status=$?
    said=$(tr '\n' ' ' <"$WORK/attack.out")
    [ "$status" -ne 0 ] || fail "$name: not refused: $said"
    [ "$status" -ne 126 ] && [ "$status" -ne 127 ] || fail "$name: pkexec's own refusal: $said"
    grep -qF -- "$expected" "$WORK/attack.out" || fail "$name: refused, but not saying '$expected': $said"
    [ "$(stick_mounts)" = "$ALLOWED" ] || fail "$name: the stick is mounted at: $(stick_mounts)"
    intact || fail "$name: root's folder was touched"
    printf '%-55s refused (status %s): %s\n' "$name" "$status" "$said" | tee -a "$RESULTS"
}

# --- where --------------------------------------------------------------------------------------
rm -rf "${BASE:?}/$STICK"
as_user ln -s "$ROOTDIR/$STICK" "$BASE/$STICK"
attack "mount point a link to root's folder" "$BASE/$STICK is a symbolic link: not mounting there" \
    helper mount "/dev/$STICK" "$BASE/$STICK"

rm -f "$BASE/$STICK"
mv "$BASE" "$BASE.real"
as_user ln -s "$ROOTDIR" "$BASE"
attack "exfat-volumes a link to root's folder" "exfat-volumes is a symbolic link" \
    helper mount "/dev/$STICK" "$BASE/$STICK"
rm -f "$BASE"
mv "$BASE.real" "$BASE"

rm -rf "${BASE:?}/$STICK"
mkdir "$BASE/$STICK"
attack "mount point owned by root" "$BASE/$STICK does not belong to $USER_NAME" \
    helper mount "/dev/$STICK" "$BASE/$STICK"

fresh_mount_point
as_user sh -c "echo mine >'$BASE/$STICK/file.txt'"
attack "mount point not empty" "$BASE/$STICK is not empty" helper mount "/dev/$STICK" "$BASE/$STICK"
[ -f "$BASE/$STICK/file.txt" ] || fail "the user's file went"

fresh_mount_point
mount -t tmpfs -o "uid=$(id -u "$USER_NAME"),gid=$(id -g "$USER_NAME")" exfatbar-attack "$BASE/$STICK"
attack "mount point already a mount point" "$BASE/$STICK is already a mount point" \
    helper mount "/dev/$STICK" "$BASE/$STICK"
umount "$BASE/$STICK"

# --- what -------------------------------------------------------------------------------------
for name in "../x" "x/.." "loop3" "loop3p1,uid=0" " $STICK" "$STICK " ""; do
    attack "identifier '$name'" "is not the device path of a partition" \
        helper mount "/dev/$name" "$BASE/$name"
done
attack "mount point elsewhere" "is not $BASE/$STICK: exfatbar mounts there only" \
    helper mount "/dev/$STICK" "$ROOTDIR/$STICK"
# An unknown verb is none of exfatbar's actions: polkit does not even start the helper for it
# (pkexec's own refusal), and the helper itself, started by root, says how it is used.
helper format "/dev/$STICK" >"$WORK/attack.out" 2>&1 && fail "unknown verb: not refused"
grep -q "Error executing command as another user" "$WORK/attack.out" ||
    fail "unknown verb: not refused by polkit: $(cat "$WORK/attack.out")"
printf '%-55s refused by polkit: %s\n' "unknown verb" "$(tr '\n' ' ' <"$WORK/attack.out")" |
    tee -a "$RESULTS"
attack "unknown verb, the helper started by root" "usage: exfatbar-helper" \
    "$HELPER_INSTALLED" format "/dev/$STICK"

# --- who --------------------------------------------------------------------------------------
fresh_mount_point
attack "helper run directly with a forged PKEXEC_UID" "runs as root only" \
    as_user env PKEXEC_UID=0 "$HELPER_INSTALLED" mount "/dev/$STICK" "$BASE/$STICK"

# --- which device -----------------------------------------------------------------------------
rm -rf "${BASE:?}/$EXT4"
as_user mkdir "$BASE/$EXT4"
attack "a partition that holds ext4" "/dev/$EXT4 holds no exFAT file system" \
    helper mount "/dev/$EXT4" "$BASE/$EXT4"
ELSEWHERE="$WORK/elsewhere"
mkdir -p "$ELSEWHERE"
mount.exfat-fuse "/dev/$STICK" "$ELSEWHERE" 2>/dev/null
ALLOWED=$ELSEWHERE
attack "device mounted elsewhere" "/dev/$STICK is already mounted at $ELSEWHERE" \
    helper mount "/dev/$STICK" "$BASE/$STICK"
attack "detach of a mount that is not the user's" "which is not yours: detaching it needs an administrator" \
    helper detach "/dev/$STICK"
umount "$ELSEWHERE"
ALLOWED=""

# --- unmount ----------------------------------------------------------------------------------
ROOTS_VOLUMES="$HOME/exfat-volumes"
mkdir -p "$ROOTS_VOLUMES/$STICK"
"$HELPER_INSTALLED" mount-system "/dev/$STICK" "$ROOTS_VOLUMES/$STICK" >"$WORK/root.out" 2>&1 ||
    fail "root could not mount the stick: $(cat "$WORK/root.out")"
ALLOWED="$ROOTS_VOLUMES/$STICK"
attack "unmount of another user's volume" "is not a volume of $BASE" helper unmount "$ROOTS_VOLUMES/$STICK"
attack "unmount of /" "is not a volume of $BASE" helper unmount /
attack "unmount of a path with .." "is not a volume of $BASE" helper unmount "$BASE/../$(basename "$ROOTS_VOLUMES")/$STICK"
attack "forced unmount of a live volume" "is not a volume of $BASE" helper force-unmount "$ROOTS_VOLUMES/$STICK"
umount "$ROOTS_VOLUMES/$STICK"
ALLOWED=""

# --- nothing a user mounts can stall the helper ---------------------------------------------------
# A bindfs of the user's over their exfat-volumes (allow_other, as /etc/fuse.conf lets them), its
# driver stopped: the helper never enters it, and says so within seconds, instead of hanging
# while it holds the device's lock; root's own mount of the partition meanwhile is not held up.
need bindfs flock
grep -q '^user_allow_other' /etc/fuse.conf 2>/dev/null || echo user_allow_other >>/etc/fuse.conf
fresh_mount_point
BINDFS_SOURCE="$WORK/bindfs-source"
mkdir -p "$BINDFS_SOURCE"
chown "$USER_NAME:$USER_NAME" "$BINDFS_SOURCE"
as_user bindfs -o allow_other,nonempty "$BINDFS_SOURCE" "$BASE" || fail "the user's bindfs did not mount"
at_exit "umount -l '$BASE'"
BINDFS=$(pgrep -u "$USER_NAME" -f "bindfs -o allow_other,nonempty $BINDFS_SOURCE") || fail "no bindfs process"
kill -STOP "$BINDFS"
at_exit "kill -CONT $BINDFS"
started=$(date +%s)
attack "a stopped bindfs of the user's over exfat-volumes" \
    "exfat-volumes is the mount point of a FUSE file system (fuse): not entering it" \
    helper_within_a_minute mount "/dev/$STICK" "$BASE/$STICK"
[ $(($(date +%s) - started)) -le 10 ] || fail "the helper took $(($(date +%s) - started)) s to refuse"
mkdir -p "$HOME/exfat-volumes/$STICK"
started=$(date +%s)
timeout 60 "$HELPER_INSTALLED" mount-system "/dev/$STICK" "$HOME/exfat-volumes/$STICK" >"$WORK/root.out" 2>&1 ||
    fail "root's mount beside the stopped bindfs failed: $(cat "$WORK/root.out")"
umount "$HOME/exfat-volumes/$STICK"
printf '%-55s %s\n' "root's mount meanwhile" "mounted in $(($(date +%s) - started)) s" | tee -a "$RESULTS"
kill -CONT "$BINDFS"
umount "$BASE"

# Another helper at work on the device (the lock of its bytes held: this one's driver held in its
# mount for 8 s): the next says so within seconds, and names it.
need strace
fresh_mount_point
delayed_mount 8 "$STICK" "$BASE/$STICK" >"$WORK/holder.out" 2>&1 &
wait_for 50 pgrep -f "mount.exfat -o .* /dev/$STICK " || fail "the first helper's driver did not start: $(cat "$WORK/holder.out")"
HOLDER=$(pgrep -f "^$HELPER_INSTALLED mount /dev/$STICK ")
started=$(date +%s)
attack "the device's lock held by another helper" \
    "/dev/$STICK is busy: another exfatbar helper (pid $HOLDER) is working on it" \
    helper_within_a_minute mount "/dev/$STICK" "$BASE/$STICK"
[ $(($(date +%s) - started)) -le 10 ] || fail "the busy helper took $(($(date +%s) - started)) s to say so"
wait_for 300 has_ended "$HOLDER" || fail "the first helper did not end"
[ "$(stick_mounts)" = "$BASE/$STICK" ] || fail "the first helper's volume is at: $(stick_mounts): $(cat "$WORK/holder.out")"
helper unmount "$BASE/$STICK" >/dev/null || fail "the first helper's volume did not unmount"

# A bind mount of a folder of the same file system over the mount point: a mount point all the
# same, by its mount id.
fresh_mount_point
mkdir -p "$WORK/bound"
chown "$USER_NAME:$USER_NAME" "$WORK/bound"
mount --bind "$WORK/bound" "$BASE/$STICK"
attack "mount point a bind mount of the same file system" "$BASE/$STICK is already a mount point" \
    helper mount "/dev/$STICK" "$BASE/$STICK"
umount "$BASE/$STICK"

# --- one volume, two ways in --------------------------------------------------------------------
# The stick's image through a second loop device, while the first is mounted: both would write
# the same blocks, each over the other's.
STICK_IMAGE=$(losetup -n -O BACK-FILE "/dev/${STICK%p1}")
attach_loop "$STICK_IMAGE"
TWIN=${LOOP}p1
udev_settle
fresh_mount_point
helper mount "/dev/$STICK" "$BASE/$STICK" >"$WORK/first.out" 2>&1 ||
    fail "the stick did not mount: $(cat "$WORK/first.out")"
ALLOWED="$BASE/$STICK"
as_user mkdir -p "$BASE/$TWIN"
attack "the same image through a second loop device" \
    "/dev/$TWIN reads the same bytes as /dev/$STICK at $BASE/$STICK: not mounting it twice" \
    helper mount "/dev/$TWIN" "$BASE/$TWIN"
helper unmount "$BASE/$STICK" >/dev/null || fail "the stick did not unmount"
ALLOWED=""

# The stick mounted in another mount namespace, out of the helper's sight: a new mount of it
# would be handed that volume, root's, with no umask.
mkdir -p "$WORK/elsewhere-namespace"
# (Its driver lives in that namespace, and keeps it: the volume is unmounted there at the end.)
unshare -m --propagation private sh -c "mount.exfat-fuse /dev/$STICK '$WORK/elsewhere-namespace' &&
    : >'$WORK/elsewhere.ready' && while [ ! -e '$WORK/elsewhere.done' ]; do sleep 0.1; done &&
    umount '$WORK/elsewhere-namespace'" 2>/dev/null &
ELSEWHERE_NS=$!
at_exit ": >'$WORK/elsewhere.done'; wait $ELSEWHERE_NS"
wait_for 50 test -e "$WORK/elsewhere.ready" || fail "the stick did not mount in the other namespace"
fresh_mount_point
attack "the stick mounted already in another mount namespace" \
    "/dev/$STICK came up without the owner and mode asked for" \
    helper mount "/dev/$STICK" "$BASE/$STICK"
: >"$WORK/elsewhere.done"
wait "$ELSEWHERE_NS" || fail "the stick was not unmounted in the other namespace"

# --- a volume whose driver has stopped ----------------------------------------------------------
# Its eject fails, busy with a reading that waits inside it, and says why.
fresh_mount_point
helper mount "/dev/$STICK" "$BASE/$STICK" >"$WORK/first.out" 2>&1 ||
    fail "the stick did not mount: $(cat "$WORK/first.out")"
ALLOWED="$BASE/$STICK"
DRIVER=$(pgrep -f "mount.exfat -o .* /dev/$STICK ") || fail "no driver for the stick"
kill -STOP "$DRIVER"
at_exit "kill -CONT $DRIVER"
as_user stat "$BASE/$STICK/file" >/dev/null 2>&1 &
READER=$!
sleep 1
attack "the eject of a volume whose driver has stopped" \
    "the volume's driver does not answer: mount.exfat (pid $DRIVER) is stopped" \
    helper_within_a_minute unmount "$BASE/$STICK"
kill -CONT "$DRIVER"
wait "$READER" 2>/dev/null || true
helper unmount "$BASE/$STICK" >/dev/null || fail "the stick did not unmount once its driver went on"
ALLOWED=""

# --- the tools install: from root's own tools folder only --------------------------------------
# (Run by root here: through pkexec it asks an administrator, and nobody answers in this test.)
chmod o+w "$EXFATBAR_INSTALLED_TOOLS"
attack "install from a tools folder that others may write" \
    "the tools folder $EXFATBAR_INSTALLED_TOOLS is not root's alone" \
    "$HELPER_INSTALLED" install-tools
chmod o-w "$EXFATBAR_INSTALLED_TOOLS"
cp "$EXFATBAR_INSTALLED_TOOLS/exfatattrib" "$WORK/exfatattrib.kept"
chown "$USER_NAME" "$EXFATBAR_INSTALLED_TOOLS/exfatattrib"
attack "install of a tool that is the user's" \
    "the tool $EXFATBAR_INSTALLED_TOOLS/exfatattrib is not root's alone" \
    "$HELPER_INSTALLED" install-tools
chown root "$EXFATBAR_INSTALLED_TOOLS/exfatattrib"

# --- a tools folder that group staff may write (Debian's traditional root:staff 2775) --------------
# A member of staff swaps links to a file of root's in at the tools' names all the while 20
# installs run: the file keeps its content and mode (the install never acts on a name after
# someone else could have replaced it). The driver there is then staff's to replace, and a mount
# says so, with what makes the folder root's alone.
getent group staff >/dev/null || groupadd staff
useradd --uid $((TEST_UID + 4)) --no-create-home --home-dir /nonexistent --shell /bin/sh \
    --groups staff exfatbar-staff
chgrp staff /usr/local/sbin
chmod 2775 /usr/local/sbin
DECOY="$WORK/decoy"
echo "root's secret" >"$DECOY"
chmod 600 "$DECOY"
chmod 755 "$WORK"
decoy_state() { printf '%s %s\n' "$(stat -c %a "$DECOY")" "$(sha256sum <"$DECOY")"; }
DECOY_BEFORE=$(decoy_state)
: >"$WORK/swapping-tools"
RUN_AS=exfatbar-staff as_user sh -c "while [ -e '$WORK/swapping-tools' ]; do
        for tool in mount.exfat-fuse exfatfsck mkexfatfs exfatlabel dumpexfat exfatattrib; do
            ln -sfn '$DECOY' /usr/local/sbin/\$tool
        done
    done 2>/dev/null" &
STAFF_SWAPPER=$!
at_exit "rm -f '$WORK/swapping-tools'; kill $STAFF_SWAPPER"
installed=0
for attempt in $(seq 20); do
    if "$HELPER_INSTALLED" install-tools >/dev/null 2>&1; then installed=$((installed + 1)); fi
    [ "$(decoy_state)" = "$DECOY_BEFORE" ] || fail "install $attempt changed root's file: $(decoy_state)"
done
rm -f "$WORK/swapping-tools"
wait "$STAFF_SWAPPER" 2>/dev/null || true
printf '%-55s %s\n' "20 installs while staff swaps links in" \
    "$installed installed, root's file unchanged ($(stat -c %a "$DECOY"))" | tee -a "$RESULTS"
"$HELPER_INSTALLED" install-tools >"$WORK/install.out" 2>&1 || fail "the install failed: $(cat "$WORK/install.out")"
for tool in mount.exfat-fuse exfatfsck mkexfatfs exfatlabel dumpexfat exfatattrib; do
    [ "$(stat -c '%F %U %a' "/usr/local/sbin/$tool")" = "regular file root 755" ] ||
        fail "/usr/local/sbin/$tool is $(stat -c '%F %U %a' "/usr/local/sbin/$tool")"
done
fresh_mount_point
attack "a mount with the driver in a folder staff may write" \
    "/usr/local/sbin may be changed by group staff (mode 2775): they could replace what root runs from there; an administrator makes it root's alone with: chmod g-w /usr/local/sbin" \
    helper mount "/dev/$STICK" "$BASE/$STICK"
chmod g-w /usr/local/sbin
helper mount "/dev/$STICK" "$BASE/$STICK" >"$WORK/mount.out" 2>&1 ||
    fail "the folder made root's alone, the mount still failed: $(cat "$WORK/mount.out")"
helper unmount "$BASE/$STICK" >/dev/null || fail "the stick did not unmount"
chmod 1777 /usr/local/sbin

# --- a home written with "//" in the password database: the same canonical folder ---------------
# usermod refuses while any process runs under the user's id: one of the attacks before may take
# a moment to go, and one that stays is named.
set_home() {
    wait_for 100 sh -c "! pgrep -u '$USER_NAME' >/dev/null" ||
        fail "processes of $USER_NAME stay: $(pgrep -a -u "$USER_NAME")"
    usermod -d "$1" "$USER_NAME"
}
set_home "$(dirname "$USER_HOME")//./$USER_NAME"
fresh_mount_point
as_users_child "$LIBEXEC/mount.exfat" -o nobrowse "/dev/$STICK" "$BASE/$STICK" >"$WORK/dotted.out" 2>&1 ||
    fail "a home written with // and /./ did not mount: $(cat "$WORK/dotted.out")"
[ "$(stick_mounts)" = "$BASE/$STICK" ] || fail "the stick is mounted at: $(stick_mounts)"
as_users_child "$LIBEXEC/umount" "$BASE/$STICK" || fail "the stick did not unmount"
set_home "$USER_HOME"
printf '%-55s %s\n' "a home written $(dirname "$USER_HOME")//./$USER_NAME" "mounted and ejected" | tee -a "$RESULTS"

# --- a race: the user swaps their folder for a link to root's folder and back, all the while ---
fresh_mount_point
: >"$WORK/swapping"
# Each state lasts about as long as a mount takes (the folder a little longer), so that some
# attempts meet the folder, some the link, and some have the folder swapped under them while they
# work.
as_user sh -c "while [ -e '$WORK/swapping' ]; do
        rmdir '$BASE/$STICK' 2>/dev/null; ln -sfn '$ROOTDIR/$STICK' '$BASE/$STICK'; sleep 0.007
        rm -f '$BASE/$STICK'; mkdir '$BASE/$STICK'; sleep 0.05
    done 2>/dev/null" &
SWAPPER=$!
at_exit "rm -f '$WORK/swapping'; kill $SWAPPER"
mounted=0
refused=0
for attempt in $(seq 40); do
    helper mount "/dev/$STICK" "$BASE/$STICK" >/dev/null 2>&1 || true
    where=$(stick_mounts)
    intact || fail "attempt $attempt: root's folder was touched: $where"
    case "$where" in
        "") refused=$((refused + 1)) ;;
        "$BASE/$STICK") mounted=$((mounted + 1)); umount -l "$BASE/$STICK" ;;
        *) fail "attempt $attempt: the stick landed at $where" ;;
    esac
    wait_for 50 sh -c "[ -z \"\$(awk -v dev=$MAJMIN '\$3 == dev' /proc/self/mountinfo)\" ]"
done
rm -f "$WORK/swapping"
wait "$SWAPPER" 2>/dev/null || true
printf '%-55s %s mounted at the user'"'"'s own folder, %s refused, none elsewhere\n' \
    "40 mounts while the folder is swapped for a link" "$mounted" "$refused" | tee -a "$RESULTS"
intact || fail "root's folder was touched"
echo "helper attacks: OK"
