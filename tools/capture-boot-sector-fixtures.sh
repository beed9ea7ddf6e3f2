#!/bin/sh
# Makes the boot-sector fixtures of the helper's exFAT check: a volume of each kind made by its
# own mkfs on an image file (no root needed), of which tests/fixtures/boot-sectors/ keeps the first
# 4 KiB, more than the check reads.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/tests/fixtures/boot-sectors"
work=$(mktemp -d /tmp/exfatbar-boot-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$out"

volume() {  # volume NAME SIZE-MiB MKFS...: the mkfs run on an image of that size
    name=$1 size=$2
    shift 2
    truncate -s "${size}M" "$work/$name"
    "$@" "$work/$name" >/dev/null
    head -c 4096 "$work/$name" >"$out/$name.img"
}
volume exfat 16 /usr/sbin/mkfs.exfat -L STICK
volume fat32 64 /usr/sbin/mkfs.vfat -F 32 -n STICK
volume ext4 16 /usr/sbin/mkfs.ext4 -q -F -L stick
ls -l "$out"
