#!/bin/sh
# check-privileged-link.sh SOURCE BUILD: fails unless exfatbar-helper, the one program that runs
# as root, is made of exactly the folder privileged/ (and the headers of common/): its link map
# loads no object of the project but its own and the privileged library's, every member of that
# library is linked into it, every source file of privileged/ is one of them, and it needs no
# shared library but the C and C++ runtimes (no libblkid, no Qt).
set -eu
source_dir=$1 build=$2
map="$build/exfatbar-helper.map"
helper="$build/exfatbar.app/libexec/exfatbar-helper"
archive="$build/libexfatbar_privileged.a"
failures=""
failed() { failures="$failures
  $*"; }
[ -f "$map" ] && [ -x "$helper" ] && [ -f "$archive" ] || { echo "build the helper first"; exit 1; }

# Inputs of the link: what lies in the build tree must be the helper's own object or the library.
for input in $(awk '$1 == "LOAD" { print $2 }' "$map" | sort -u); do
    case "$input" in
        CMakeFiles/exfatbar_exfatbar-helper.dir/privileged/*.o | libexfatbar_privileged.a) ;;
        /usr/lib/* | /lib/* | /lib64/*) ;;
        *) failed "the helper links $input, which is not of privileged/" ;;
    esac
done

# Every member of the library is linked in: the folder holds nothing the helper does not use.
linked=$(sed -n 's/^libexfatbar_privileged\.a(\(.*\))$/\1/p' "$map" | sort -u)
for member in $(ar t "$archive" | sort -u); do
    printf '%s\n' "$linked" | grep -qx "$member" || failed "$member is in the library, not in the helper"
done

# Every source file of the folder is one of those members or the helper's main.
for source in "$source_dir"/privileged/*.cpp; do
    name=$(basename "$source")
    [ "$name" = exfatbar-helper.cpp ] && continue
    ar t "$archive" | grep -qx "$name.o" || failed "privileged/$name is not built into the helper"
done

# The shared libraries it needs.
needed=$(readelf -d "$helper" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in $needed; do
    case "$library" in
        libc.so.* | libm.so.* | libstdc++.so.* | libgcc_s.so.* | ld-linux*) ;;
        # The sanitizer build's runtimes.
        libasan.so.* | libubsan.so.*) ;;
        *) failed "the helper needs $library" ;;
    esac
done

if [ -n "$failures" ]; then
    echo "exfatbar-helper is not what privileged/ holds:$failures"
    exit 1
fi
lines=$(cat "$source_dir"/privileged/*.cpp "$source_dir"/privileged/*.h | wc -l)
echo "exfatbar-helper: privileged/ alone ($(ar t "$archive" | wc -l) objects and its main, $lines lines), needs only: $(echo $needed)"
