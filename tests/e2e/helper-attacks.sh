#!/bin/sh
# The privileged helper against a user who tries to steer it: a table of attacks, each run by the
# throwaway user through the real pkexec (or, for the forged caller, directly), each refused with
# a clear line, nothing mounted anywhere it should not be and nothing deleted. Then 40 mounts while
# the user swaps their folder for a link to root's folder and back: none lands anywhere but the
# user's own folder. The results are kept in test-artifacts/helper-attacks.txt.
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/polkit.sh"
unset DISPLAY WAYLAND_DISPLAY
[ "$(id -u)" -eq 0 ] || skip "a throwaway user, polkitd and loop partitions need root"
[ -w /dev/fuse ] || skip "no usable /dev/fuse"
need mkfs.exfat mkfs.ext4 mount.exfat-fuse
polkit_session
scratch_usr_local_sbin
cp /usr/sbin/mount.exfat-fuse /usr/local/sbin/
ln -s mount.exfat-fuse /usr/local/sbin/mount.exfat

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

helper() { as_user pkexec --disable-internal-agent "$HELPER_INSTALLED" "$@"; }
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
attack "unknown verb" "usage: exfatbar-helper" helper format "/dev/$STICK"

# --- who --------------------------------------------------------------------------------------
fresh_mount_point
attack "helper run directly with a forged PKEXEC_UID" "runs as root only" \
    as_user env PKEXEC_UID=0 "$HELPER_INSTALLED" mount "/dev/$STICK" "$BASE/$STICK"

# --- which device -----------------------------------------------------------------------------
attack "a partition that holds ext4" "/dev/$EXT4 holds no exFAT file system" \
    sh -c "rm -rf '$BASE/$EXT4'; setpriv --reuid=$USER_NAME --regid=$USER_NAME --init-groups mkdir '$BASE/$EXT4' && \
        setpriv --reuid=$USER_NAME --regid=$USER_NAME --init-groups pkexec --disable-internal-agent \
        '$HELPER_INSTALLED' mount /dev/$EXT4 '$BASE/$EXT4'"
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

# --- a race: the user swaps their folder for a link to root's folder and back, all the while ---
fresh_mount_point
: >"$WORK/swapping"
# Each state lasts about as long as a mount takes, so that some attempts meet the folder, some
# the link, and some have the folder swapped under them while they work.
as_user sh -c "while [ -e '$WORK/swapping' ]; do
        rmdir '$BASE/$STICK' 2>/dev/null; ln -sfn '$ROOTDIR/$STICK' '$BASE/$STICK'; sleep 0.007
        rm -f '$BASE/$STICK'; mkdir '$BASE/$STICK'; sleep 0.013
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
