#!/bin/sh
# Captures what udev knows of a few loop disks made here, for the tests of the listing's udev
# route: tests/fixtures/udev-scan/ receives, for each disk, the sysfs attributes the listing reads
# and udev's database entries of the disk and its partitions. Root only; everything happens in a
# private mount namespace with a systemd-udevd of its own (from Debian's udev package, unpacked
# here, not installed), whose only rule imports the blkid facts of block devices; it is stopped
# and the loop disks are detached afterwards.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${EXFATBAR_CAPTURE_PRIVATE:-}" ]; then
    EXFATBAR_CAPTURE_PRIVATE=1 exec unshare -m --propagation private "$0" "$@"
fi
work=$(mktemp -d /tmp/exfatbar-udev-XXXXXX)
cleanups=""
at_exit() { cleanups="$*; $cleanups"; }
trap 'eval "$cleanups" >/dev/null 2>&1 || true; rm -rf --one-file-system "$work"' EXIT INT TERM

(cd "$work" && apt-get download udev >/dev/null 2>&1) || { echo "cannot download Debian's udev"; exit 1; }
dpkg-deb -x "$work"/udev_*.deb "$work/udev"
ln -s "$work/udev/bin/udevadm" "$work/systemd-udevd"
# Only our rule, whatever rules the machine has.
for folder in /run/udev /lib/udev/rules.d /etc/udev; do
    mkdir -p "$folder"
    mount -t tmpfs exfatbar-udev "$folder"
done
mkdir -p /run/udev/rules.d
echo 'SUBSYSTEM=="block", ACTION=="add|change", IMPORT{builtin}="blkid"' >/run/udev/rules.d/60-blkid.rules

disk() {  # disk NAME SIZE-MiB [SFDISK-SCRIPT]: attaches a loop disk, partitioned if asked; sets DEV
    truncate -s "$2M" "$work/$1.img"
    [ -z "${3:-}" ] || printf "$3" | sfdisk -q "$work/$1.img"
    DEV=$(losetup -f --show "$work/$1.img")
    at_exit "losetup -d $DEV"
    if [ -n "${3:-}" ]; then
        partx -a "$DEV"
        at_exit "partx -d $DEV"
        sleep 0.3
    fi
}
disk mbr 64 'label: dos\n,16MiB,7\n,16MiB,83\n,,c\n'
MBR=$DEV
mkfs.exfat -L "MY STICK" "${MBR}p1" >/dev/null
mkfs.exfat -L "fat chance" "${MBR}p2" >/dev/null
disk gpt 32 'label: gpt\n,16MiB,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n'
GPT=$DEV
mkfs.exfat -L "DATA" "${GPT}p1" >/dev/null
disk whole 16
WHOLE=$DEV
mkfs.exfat -L "WHOLE" "$WHOLE" >/dev/null

"$work/systemd-udevd" --daemon --resolve-names=never
at_exit "'$work/udev/bin/udevadm' control --exit"
for dev in $MBR $GPT $WHOLE; do
    "$work/udev/bin/udevadm" trigger --action=add --settle "/sys/class/block/${dev#/dev/}"
    for part in /sys/class/block/"${dev#/dev/}"/"${dev#/dev/}"p*; do
        [ -e "$part" ] && "$work/udev/bin/udevadm" trigger --action=add --settle "$part"
    done
done

out="$top/tests/fixtures/udev-scan"
rm -rf "$out"
mkdir -p "$out/sys/block" "$out/run/udev/data"
# Each loop disk under a name of the fixture's own: the loop numbers here are chance.
copy() {  # copy LOOP-NAME FIXTURE-NAME
    from=/sys/block/$1
    to="$out/sys/block/$2"
    mkdir -p "$to"
    cat "$from/size" >"$to/size"
    cat "$from/dev" >"$to/dev"
    cp "/run/udev/data/b$(cat "$from/dev")" "$out/run/udev/data/"
    for part in "$from/$1"p*; do
        [ -e "$part/partition" ] || continue
        name="$2p${part##*p}"
        mkdir -p "$to/$name"
        for attribute in partition start size dev; do cat "$part/$attribute" >"$to/$name/$attribute"; done
        # The uevent as the kernel writes it, under the fixture's name.
        sed "s/^DEVNAME=.*/DEVNAME=$name/; /^DISKSEQ=/d" "$part/uevent" >"$to/$name/uevent"
        cp "/run/udev/data/b$(cat "$part/dev")" "$out/run/udev/data/"
    done
}
copy "${MBR#/dev/}" loop10
copy "${GPT#/dev/}" loop11
copy "${WHOLE#/dev/}" loop12
echo "captured into $out:"
find "$out" -type f | sort
