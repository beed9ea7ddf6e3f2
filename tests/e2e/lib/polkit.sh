# Shared by the end-to-end tests of the desktop user's road: sourced after common.sh, never run.
# Root only, in the test's own mount namespace, where everything here goes with the test:
#
# - /etc, /usr/share/polkit-1/actions and the folder of the helper get overlays whose changes live
#   in $WORK: a throwaway user (USER_NAME, at USER_HOME), a throwaway administrator
#   (ADMIN_NAME, password ADMIN_PASSWORD), a rules file, exfatbar's policy and its helper at the
#   place the policy names (with EXFATBAR_E2E_INSTALLED=1 the installed policy and helper are
#   used as they stand, and only /etc gets an overlay);
# - a system bus and polkitd of the test's own, on a /run/dbus of its own.
#
# Without logind nobody's session is active here: the rules file grants the user the actions a
# desktop user has without a password (and pkexec for the tools install), and names the
# administrator, whose password pkttyagent asks for.

USER_NAME=exfatbar-user
ADMIN_NAME=exfatbar-admin
ADMIN_PASSWORD="exfatbar admin's secret"
if [ -n "${EXFATBAR_E2E_INSTALLED:-}" ]; then
    # The installed policy names the helper pkexec runs.
    POLICY=/usr/share/polkit-1/actions/org.exfatbar.policy
    HELPER_INSTALLED=$(sed -n 's|.*"org.freedesktop.policykit.exec.path">\(.*\)</annotate>.*|\1|p' "$POLICY" | head -n 1)
else
    POLICY="$BUILD/org.exfatbar.policy"
    . "$BUILD/installed-paths.sh"
    HELPER_INSTALLED=$EXFATBAR_INSTALLED_HELPER
fi

# An overlay over the folder $1 (which must exist), its changes kept in $WORK.
overlay() {
    layer="$WORK/overlay$(printf '%s' "$1" | tr / _)"
    mkdir -p "$layer/upper" "$layer/work"
    mount -t overlay overlay -o "lowerdir=$1,upperdir=$layer/upper,workdir=$layer/work" "$1"
    at_exit "umount -l '$1'"
}

# The nearest folder of $1 that exists.
existing_ancestor() {
    folder=$1
    while [ ! -d "$folder" ]; do folder=$(dirname "$folder"); done
    printf '%s\n' "$folder"
}

# Runs the rest of the arguments as the throwaway user, in their home.
as_user() {
    # With AS_USER_EXEC=exec the program takes the place of the shell that runs this (a
    # background job's, say), so that the job's $! is the program's own process.
    ${AS_USER_EXEC-} setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --init-groups \
        env -i HOME="$USER_HOME" USER="$USER_NAME" LOGNAME="$USER_NAME" PATH=/usr/bin:/bin \
        LANG=C.UTF-8 "$@"
}

polkit_session() {
    [ -n "${EXFATBAR_E2E_PRIVATE:-}" ] || skip "no private mount namespace"
    need dbus-daemon pkexec pkttyagent pkaction useradd chpasswd setpriv
    [ -x /usr/lib/polkit-1/polkitd ] || skip "polkitd is not installed"
    [ -n "$HELPER_INSTALLED" ] || fail "no helper path in $POLICY"

    overlay /etc
    if [ -z "${EXFATBAR_E2E_INSTALLED:-}" ]; then
        overlay /usr/share/polkit-1/actions
        overlay "$(existing_ancestor "$(dirname "$HELPER_INSTALLED")")"
        mkdir -p "$(dirname "$HELPER_INSTALLED")"
        install -m 755 -o root -g root "$BUILD/exfatbar.app/libexec/exfatbar-helper" "$HELPER_INSTALLED"
        install -m 644 -o root -g root "$POLICY" /usr/share/polkit-1/actions/org.exfatbar.policy
    fi
    [ -x "$HELPER_INSTALLED" ] || fail "no helper at $HELPER_INSTALLED"

    # The user's home lies in the test's folder; its parents are root's.
    chmod 755 "$WORK"
    USER_HOME="$WORK/$USER_NAME"
    useradd --no-create-home --home-dir "$USER_HOME" --shell /bin/sh --user-group "$USER_NAME"
    useradd --no-create-home --home-dir /nonexistent --shell /bin/sh --user-group "$ADMIN_NAME"
    printf '%s:%s\n' "$ADMIN_NAME" "$ADMIN_PASSWORD" | chpasswd
    mkdir -p "$USER_HOME/Desktop"
    chown -R "$USER_NAME:$USER_NAME" "$USER_HOME"
    chmod 700 "$USER_HOME"
    cat >/etc/polkit-1/rules.d/40-exfatbar-test.rules <<EOF
polkit.addAdminRule(function(action, subject) {
    return ["unix-user:$ADMIN_NAME"];
});
polkit.addRule(function(action, subject) {
    var desktopUser = ["org.exfatbar.mount", "org.exfatbar.unmount",
                       "org.exfatbar.force-unmount", "org.exfatbar.detach",
                       "org.freedesktop.policykit.exec"];
    if (subject.user == "$USER_NAME" && desktopUser.indexOf(action.id) >= 0) {
        return polkit.Result.YES;
    }
});
EOF

    mount -t tmpfs -o mode=755 exfatbar-dbus /run/dbus
    at_exit "umount -l /run/dbus"
    dbus-daemon --system --fork --nopidfile --nosyslog --print-pid >"$WORK/dbus.pid"
    at_exit "kill $(cat "$WORK/dbus.pid")"
    wait_for 50 test -S /run/dbus/system_bus_socket || fail "the system bus did not start"
    /usr/lib/polkit-1/polkitd --no-debug >"$WORK/polkitd.log" 2>&1 &
    at_exit "kill $!"
    wait_for 100 pkaction --action-id org.exfatbar.mount || fail "polkitd did not start: $(cat "$WORK/polkitd.log")"
}

# Root only: a loop disk as attach_disk makes it, whose image belongs to the throwaway user (a
# loop device of their own, which they may mount without a password) when $3 is "own", and whose
# nodes the user's group may read (there is no udev here to grant it).
attach_users_disk() {
    attach_disk "$1" "$2"
    if [ "${3:-}" = own ]; then
        chown "$USER_NAME" "$image"
    fi
    chgrp "$USER_NAME" "/dev/$DISK" "/dev/$PART"
    chmod g+r "/dev/$DISK" "/dev/$PART"
}
