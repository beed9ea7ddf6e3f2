#!/bin/sh
# The package as a user gets it, on this machine (root only; CI runs it on a fresh machine):
# builds it (tools/package.sh), fails on any lintian error, installs it with apt-get, checks the
# installed files and runs the installed program (tests/e2e/installed.sh), runs the desktop user's
# road against the installed program and helper (tests/e2e/desktop-user.sh), then purges it and
# checks that nothing it installed is left.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "the package check installs a package: run it as root"; exit 1; }
if dpkg-query -W -f='${Status}' exfatbar 2>/dev/null | grep -q "install ok"; then
    echo "exfatbar is installed on this machine; the check installs and purges it: remove it first"
    exit 1
fi
. "$top/tools/setup.sh"
install_packages $BUILD_PACKAGES $TEST_PACKAGES lintian desktop-file-utils appstream man-db

"$top/tools/package.sh"
deb=$(ls "$top"/build/exfatbar_*.deb)
echo "lintian $deb:"
lintian --fail-on error "$deb" || { echo "lintian: errors"; exit 1; }

# A policy that run.sh installed for the build tree is not the package's: kept aside meanwhile.
policy=/usr/share/polkit-1/actions/org.exfatbar.policy
saved=""
if [ -e "$policy" ]; then
    saved=$(mktemp)
    cp -p "$policy" "$saved"
fi
restore() {
    if [ -n "$saved" ]; then cp -p "$saved" "$policy" && rm -f "$saved"; fi
}
trap restore EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb"
installed=$(mktemp)
dpkg-query -L exfatbar >"$installed"
status=0
for test in installed desktop-user; do
    echo "--- $test, against the installed package"
    if EXFATBAR_E2E_INSTALLED=1 EXFATBAR_E2E_APP=/usr/bin/exfatbar \
        "$top/tests/e2e/$test.sh" "$top/build"; then
        :
    else
        echo "the installed package's $test test did not pass (status $?)"
        status=1
    fi
done

DEBIAN_FRONTEND=noninteractive apt-get purge -y exfatbar
left=""
while read -r path; do
    # Folders the package shares with others (/usr, /usr/share/man/man1, ...) stay.
    if [ -L "$path" ] || [ -f "$path" ]; then
        left="$left $path"
    elif [ -d "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1 &&
        [ -z "$(ls -A "$path")" ]; then
        left="$left $path"
    fi
done <"$installed"
for folder in /usr/lib/*/exfatbar /usr/libexec/exfatbar /usr/share/doc/exfatbar; do
    [ ! -e "$folder" ] || left="$left $folder"
done
rm -f "$installed"
if [ -n "$left" ]; then
    echo "left after the purge:$left"
    exit 1
fi
echo "purged: nothing of the package is left"
exit $status
