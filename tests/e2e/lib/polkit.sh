# Shared by the end-to-end tests of the desktop user's road: sourced after common.sh, never run.
# Root only, in the test's own mount namespace, where everything here goes with the test. The
# road as a desktop has it:
#
# - /etc, /usr/share/polkit-1/actions and the folders of the helper and its tools get overlays
#   whose changes live in $WORK: a throwaway user (USER_NAME, at USER_HOME, not in group disk), a
#   throwaway administrator in group sudo (ADMIN_NAME, password ADMIN_PASSWORD; Debian's polkit
#   asks a member of sudo), exfatbar's shipped policy, its helper and tools folder at the places
#   the policy names (with EXFATBAR_E2E_INSTALLED=1 the installed policy, helper and tools are
#   used as they stand, and only /etc gets an overlay). No polkit rules file of the test's own:
#   the policy's defaults decide;
# - Debian's systemd-udevd (lib/udev.sh), so device nodes are root:disk 0660, as on a desktop;
# - a logind session as logind itself describes one, without logind: the user's processes in a
#   cgroup-v2 session scope, and logind's state files on a /run/systemd of the test's own, which
#   polkit reads (local and active, or inactive, or remote: set_session);
# - a system bus and polkitd of the test's own, on a /run/dbus of its own.

USER_NAME=exfatbar-user
OTHER_USER=exfatbar-other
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
. "$(dirname "$0")/lib/udev.sh"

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

# Runs the rest of the arguments as the user $RUN_AS (the throwaway user unless set), in their
# home, in their session when there is one.
as_user() {
    who=${RUN_AS:-$USER_NAME}
    home=$(getent passwd "$who" | cut -d: -f6)
    # With AS_USER_EXEC=exec the program takes the place of the shell that runs this (a
    # background job's, say), so that the job's $! is the program's own process. The process
    # joins the session's scope before it becomes the user's.
    ${AS_USER_EXEC-} sh -c '[ -z "$1" ] || echo $$ >"$1"; shift; exec "$@"' as_user \
        "${SESSION_PROCS:-}" setpriv --reuid="$who" --regid="$who" --init-groups \
        env -i HOME="$home" USER="$who" LOGNAME="$who" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}

# Runs the rest of the arguments as as_user does, as the child of a shell of the user's: as
# exfatbar runs its stand-ins (pkexec asks polkit about its parent, which must be in the session).
as_users_child() {
    as_user sh -c '"$@"; status=$?; exit $status' as_users_child "$@"
}

# The same command line as a Tcl list, for expect's spawn.
as_user_spawn() {
    printf 'sh -c {[ -z "$1" ] || echo $$ >"$1"; shift; exec "$@"} as_user {%s} setpriv --reuid=%s --regid=%s --init-groups env -i HOME=%s USER=%s LOGNAME=%s PATH=/usr/bin:/bin LANG=C.UTF-8 %s' \
        "${SESSION_PROCS:-}" "$USER_NAME" "$USER_NAME" "$USER_HOME" "$USER_NAME" "$USER_NAME" "$*"
}

# The session of the throwaway user, as logind records one: $1 is "active" (local, at seat0, the
# user's state active), "inactive" (the same, the user's state online) or "remote" (no seat).
# A session id is letters and digits only (what logind and sd_pid_get_session accept).
SESSION_ID="e$TEST_UID"
set_session() {
    uid=$(id -u "$USER_NAME")
    seat="SEAT=seat0"
    state=active
    remote=0
    case "$1" in
        inactive) state=online ;;
        remote) seat="" remote=1 ;;
    esac
    printf 'UID=%s\nUSER=%s\nACTIVE=1\nSTATE=%s\nREMOTE=%s\nTYPE=tty\nCLASS=user\n%s\n' \
        "$uid" "$USER_NAME" "$state" "$remote" "$seat" >"/run/systemd/sessions/$SESSION_ID"
    printf 'NAME=%s\nSTATE=%s\nSESSIONS=%s\n' "$USER_NAME" "$state" "$SESSION_ID" \
        >"/run/systemd/users/$uid"
    SESSION_KIND=$1
}

# logind's state without logind: the folders polkitd watches on a /run/systemd of the test's own,
# and the session's cgroup-v2 scope (the machine's hybrid layout has the v2 hierarchy at
# /sys/fs/cgroup/unified), removed again at the end with whatever is left in it moved out.
logind_session() {
    cgroup=/sys/fs/cgroup/unified
    [ -f "$cgroup/cgroup.procs" ] || cgroup=/sys/fs/cgroup
    [ "$(stat -f -c %T "$cgroup")" = cgroup2fs ] || skip "no cgroup-v2 hierarchy for a session scope"
    mkdir -p /run/systemd
    mount -t tmpfs -o mode=755 exfatbar-logind /run/systemd
    at_exit "umount -l /run/systemd"
    mkdir -p /run/systemd/sessions /run/systemd/users /run/systemd/seats /run/systemd/machines
    uid=$(id -u "$USER_NAME")
    scope="$cgroup/user.slice/user-$uid.slice/session-$SESSION_ID.scope"
    mkdir -p "$scope"
    at_exit "leave_scope '$scope' '$cgroup'"
    SESSION_SCOPE=$scope
    SESSION_PROCS="$scope/cgroup.procs"
    set_session active
}
leave_scope() {
    while read -r pid; do echo "$pid" >"$2/cgroup.procs"; done <"$1/cgroup.procs" 2>/dev/null
    rmdir "$1" "$(dirname "$1")" 2>/dev/null
    rmdir "$2/user.slice" 2>/dev/null || true
}

polkit_session() {
    [ "$(id -u)" -eq 0 ] || skip "a throwaway user, polkitd and loop partitions need root"
    [ -w /dev/fuse ] || skip "no usable /dev/fuse"
    [ -n "${EXFATBAR_E2E_PRIVATE:-}" ] || skip "no private mount namespace"
    need dbus-daemon pkexec pkttyagent pkaction useradd chpasswd setpriv
    [ -x /usr/lib/polkit-1/polkitd ] || skip "polkitd is not installed"
    [ -n "$HELPER_INSTALLED" ] || fail "no helper path in $POLICY"

    overlay /etc
    if [ -z "${EXFATBAR_E2E_INSTALLED:-}" ]; then
        overlay /usr/share/polkit-1/actions
        overlaid=""
        for place in "$(dirname "$HELPER_INSTALLED")" "$EXFATBAR_INSTALLED_TOOLS"; do
            ancestor=$(existing_ancestor "$place")
            case "$overlaid" in
                *" $ancestor "* | *" $ancestor/"*) ;;
                *) overlay "$ancestor"; overlaid="$overlaid $ancestor " ;;
            esac
        done
        mkdir -p "$(dirname "$HELPER_INSTALLED")" "$EXFATBAR_INSTALLED_TOOLS"
        install -m 755 -o root -g root "$BUILD/exfatbar.app/libexec/exfatbar-helper" "$HELPER_INSTALLED"
        install -m 644 -o root -g root "$POLICY" /usr/share/polkit-1/actions/org.exfatbar.policy
        # The tools folder as it is installed: root's, the driver and tools copied from the build's.
        chmod 755 "$EXFATBAR_INSTALLED_TOOLS"
        for tool in "$BUILD"/bin/*; do
            install -m 755 -o root -g root "$tool" "$EXFATBAR_INSTALLED_TOOLS/"
        done
    fi
    [ -x "$HELPER_INSTALLED" ] || fail "no helper at $HELPER_INSTALLED"

    # The homes lie in the test's folder; its parents are root's.
    chmod 755 "$WORK"
    USER_HOME="$WORK/$USER_NAME"
    useradd --uid "$TEST_UID" --no-create-home --home-dir "$USER_HOME" --shell /bin/sh \
        --user-group "$USER_NAME"
    useradd --uid $((TEST_UID + 1)) --no-create-home --home-dir "$WORK/$OTHER_USER" --shell /bin/sh \
        --user-group "$OTHER_USER"
    useradd --uid $((TEST_UID + 2)) --no-create-home --home-dir /nonexistent --shell /bin/sh \
        --user-group \
        --groups sudo "$ADMIN_NAME"
    printf '%s:%s\n' "$ADMIN_NAME" "$ADMIN_PASSWORD" | chpasswd
    for who in "$USER_NAME" "$OTHER_USER"; do
        mkdir -p "$WORK/$who/Desktop"
        chown -R "$who:$who" "$WORK/$who"
        chmod 700 "$WORK/$who"
    done
    id -nG "$USER_NAME" | grep -qw disk && fail "the user is in group disk"

    start_udevd
    logind_session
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
# loop device of their own, which they may mount without a password) when $3 is "own". Its nodes
# are as udev leaves them: root:disk 0660, which the user may not open.
attach_users_disk() {
    attach_disk "$1" "$2"
    if [ "${3:-}" = own ]; then
        chown "$USER_NAME" "$image"
    fi
    udev_settle
    [ "$(stat -c '%U:%G %a' "/dev/$PART")" = "root:disk 660" ] ||
        fail "udev left /dev/$PART as $(stat -c '%U:%G %a' "/dev/$PART"), not root:disk 660"
}

# Runs the helper as pkexec runs it for the throwaway user (PKEXEC_UID, nothing else in its
# environment) with "mount /dev/$2 MOUNTPOINT", the driver's mount(2) of that device held for $1
# seconds first: the window in which a driver is mounting. strace stays with the driver while its
# volume is mounted. (A sanitizer build's leak check cannot run under ptrace: it is off there.)
delayed_mount() {
    env -i PKEXEC_UID="$(id -u "$USER_NAME")" ASAN_OPTIONS=detect_leaks=0 \
        strace -f --seccomp-bpf -o /dev/null -P "/dev/$2" \
        -e trace=mount -e inject=mount:delay_enter=$(($1 * 1000000)) \
        "$HELPER_INSTALLED" mount "/dev/$2" "$3"
}

# What the test's own helpers left in /run/exfatbar once they ended, one a line: staging mounts
# in this namespace, and locks of the bytes of the test's own loop devices that nobody holds.
# Helpers of tests that run at the same time keep theirs there while they work.
left_behind() {
    awk '$5 ~ /^\/run\/exfatbar\// { print $5 }' /proc/self/mountinfo
    while read -r loop; do
        backing=$(cat "/sys/block/$loop/loop/backing_file" 2>/dev/null) || continue
        [ -f "$backing" ] || continue
        lock="/run/exfatbar/lock-file-$(stat -c '%d-%i' "$backing")"
        if [ -e "$lock" ] && flock -n "$lock" true 2>/dev/null; then echo "$lock"; fi
    done <"$WORK/own-devices"
}
