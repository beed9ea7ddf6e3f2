#!/bin/sh
# A card in a laptop's own reader, as real machines show one, for the desktop user's road
# (lib/polkit.sh): a real loop disk of root's with an exFAT partition is presented, in this
# test's mount namespace, as /dev/mmcblk0 of an SD card behind Realtek's PCI reader (a sysfs tree
# bound over /sys, udev's records over /run/udev, device nodes with the loop disk's numbers in a
# /dev of the test's own). No USB anywhere and "removable" 0, as the kernel's MMC driver leaves it:
# the stand-in asks the password-free verb first and the helper grants it, so the card mounts with
# no password (nobody is there to give one). Presented as soldered eMMC, the helper refuses that
# verb with the administrator's status; as eMMC that an administrator marked for the users
# (UDISKS_SYSTEM=0), it mounts without a password again. The results are kept in
# test-artifacts/card-reader.txt.
. "$(dirname "$0")/lib/common.sh"
. "$(dirname "$0")/lib/polkit.sh"
unset DISPLAY WAYLAND_DISPLAY
need mkfs.exfat mount.exfat-fuse mknod
polkit_session
scratch_usr_local_sbin_with_driver
attach_users_disk 7 "SDXC CARD"
DISK_NUMBER=$(cat "/sys/block/$DISK/dev")
PART_NUMBER=$(cat "/sys/block/$DISK/$PART/dev")
BASE="$USER_HOME/exfat-volumes"
as_user mkdir -p "$BASE/mmcblk0p1"
RESULTS="$ARTIFACTS/card-reader.txt"
: >"$RESULTS"
# udev handles no event of the loop disk while it is shown as something else.
"$UDEVADM" control --stop-exec-queue
at_exit "'$UDEVADM' control --start-exec-queue"

# The subsystem link of the device folder $1 to $2, relative as sysfs makes it.
subsystem() { ln -s "$(realpath --relative-to="$1" "$2")" "$1/subsystem"; }

# sysfs as a laptop with Realtek's PCI card reader shows it, the card of type $1 ("SD", "MMC"),
# in $WORK/$2; udev's records of the card in $WORK/$2-udev, with the lines $3 added to the
# partition's.
present() {
    sys="$WORK/$2"
    reader="$sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0/rtsx_pci_sdmmc.0"
    card="$reader/mmc_host/mmc0/mmc0:aaaa"
    mkdir -p "$card/block/mmcblk0/mmcblk0p1" "$sys/dev/block" "$sys/class/block" \
        "$sys/bus/pci" "$sys/bus/platform" "$sys/bus/mmc" "$sys/class/mmc_host" "$sys/fs/cgroup"
    subsystem "$sys/devices/pci0000:00/0000:00:1c.0" "$sys/bus/pci"
    subsystem "$sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0" "$sys/bus/pci"
    subsystem "$reader" "$sys/bus/platform"
    subsystem "$reader/mmc_host/mmc0" "$sys/class/mmc_host"
    subsystem "$card" "$sys/bus/mmc"
    printf 'MMC_TYPE=%s\nMMC_NAME=SN64G\n' "$1" >"$card/uevent"
    echo "$1" >"$card/type"
    disk="$card/block/mmcblk0"
    echo "$DISK_NUMBER" >"$disk/dev"
    cp "/sys/block/$DISK/size" "$disk/size"
    echo 0 >"$disk/removable"
    for attribute in dev partition start size; do
        cp "/sys/block/$DISK/$PART/$attribute" "$disk/mmcblk0p1/$attribute"
    done
    below=devices/pci0000:00/0000:00:1c.0/0000:02:00.0/rtsx_pci_sdmmc.0/mmc_host/mmc0/mmc0:aaaa/block
    ln -s "../../$below/mmcblk0" "$sys/dev/block/$DISK_NUMBER"
    ln -s "../../$below/mmcblk0/mmcblk0p1" "$sys/dev/block/$PART_NUMBER"
    ln -s "../../$below/mmcblk0" "$sys/class/block/mmcblk0"
    ln -s "../../$below/mmcblk0/mmcblk0p1" "$sys/class/block/mmcblk0p1"
    mkdir -p "$WORK/$2-udev/data"
    printf 'E:ID_PATH=pci-0000:02:00.0-platform-rtsx_pci_sdmmc.0\nE:ID_NAME=SN64G\nE:ID_SERIAL=0x1234abcd\n' \
        >"$WORK/$2-udev/data/b$DISK_NUMBER"
    printf 'E:ID_FS_TYPE=exfat\nE:ID_FS_USAGE=filesystem\nE:ID_PART_ENTRY_SCHEME=dos\n%s' "$3" \
        >"$WORK/$2-udev/data/b$PART_NUMBER"
}

# Shows the card of $1 (a folder present made) in place of the machine's own /sys and /run/udev.
# The cgroup hierarchies stay as they are (the session's scope is there, and polkit finds the
# session through them).
SHOWN=""
show() {
    mount --rbind /sys/fs/cgroup "$WORK/$1/fs/cgroup"
    mount --rbind "$WORK/$1" /sys
    mount --bind "$WORK/$1-udev" /run/udev
    SHOWN=$1
}
hide() {
    umount -l /run/udev
    umount -l /sys
    umount -R -l "$WORK/$SHOWN/fs/cgroup"
    SHOWN=""
}
at_exit '[ -z "$SHOWN" ] || hide'

# A /dev of the test's own: the card's nodes are the loop disk's, root:disk 0660 as udev makes them.
mkdir -p "$WORK/dev"
mount -t tmpfs -o mode=755 exfatbar-card-dev "$WORK/dev"
mknod -m 660 "$WORK/dev/mmcblk0" b "${DISK_NUMBER%%:*}" "${DISK_NUMBER##*:}"
mknod -m 660 "$WORK/dev/mmcblk0p1" b "${PART_NUMBER%%:*}" "${PART_NUMBER##*:}"
chgrp disk "$WORK/dev/mmcblk0" "$WORK/dev/mmcblk0p1"
mknod -m 666 "$WORK/dev/fuse" c 10 229
mknod -m 666 "$WORK/dev/null" c 1 3
mknod -m 666 "$WORK/dev/zero" c 1 5
mknod -m 666 "$WORK/dev/urandom" c 1 9
mount --bind "$WORK/dev" /dev
at_exit "umount -l '$WORK/dev'"
at_exit "umount -l /dev"

present SD sd ""
present MMC emmc ""
present MMC marked "E:UDISKS_SYSTEM=0
"

# An SD card: the stand-in, as exfatbar runs it, mounts it through pkexec with no agent to ask.
show sd
as_users_child "$LIBEXEC/mount.exfat" -o nobrowse /dev/mmcblk0p1 "$BASE/mmcblk0p1" >"$WORK/sd.out" 2>&1 ||
    fail "the SD card did not mount without a password: $(cat "$WORK/sd.out")"
is_mounted "$BASE/mmcblk0p1" || fail "the SD card is not mounted"
as_user sh -c "echo card >'$BASE/mmcblk0p1/card.txt'" || fail "cannot write on the card"
as_users_child "$LIBEXEC/umount" "$BASE/mmcblk0p1" || fail "the SD card did not eject"
printf '%-50s %s\n' "SD card in a PCI reader" "mounted and ejected, no password" | tee -a "$RESULTS"
hide

# Soldered eMMC: the password-free verb is refused with the administrator's status.
show emmc
env -i PKEXEC_UID="$(id -u "$USER_NAME")" "$HELPER_INSTALLED" mount /dev/mmcblk0p1 "$BASE/mmcblk0p1" \
    >"$WORK/emmc.out" 2>&1 && status=0 || status=$?
[ "$status" -eq 4 ] || fail "eMMC: the plain verb gave status $status: $(cat "$WORK/emmc.out")"
grep -q "/dev/mmcblk0p1 is not a removable disk: mounting it needs an administrator" "$WORK/emmc.out" ||
    fail "eMMC: the helper said: $(cat "$WORK/emmc.out")"
is_mounted "$BASE/mmcblk0p1" && fail "eMMC: mounted all the same"
printf '%-50s %s\n' "eMMC" "refused with status $status: $(cat "$WORK/emmc.out")" | tee -a "$RESULTS"
hide

# eMMC that an administrator marked for the users in udev: mounted with no password again.
show marked
as_users_child "$LIBEXEC/mount.exfat" -o nobrowse /dev/mmcblk0p1 "$BASE/mmcblk0p1" >"$WORK/marked.out" 2>&1 ||
    fail "the marked eMMC did not mount without a password: $(cat "$WORK/marked.out")"
[ "$(cat "$BASE/mmcblk0p1/card.txt")" = card ] || fail "the file written on the card is not there"
as_users_child "$LIBEXEC/umount" "$BASE/mmcblk0p1" || fail "the marked eMMC did not eject"
printf '%-50s %s\n' "eMMC marked UDISKS_SYSTEM=0" "mounted and ejected, no password" | tee -a "$RESULTS"
hide
echo "card reader: OK"
