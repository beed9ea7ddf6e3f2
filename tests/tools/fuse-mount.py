#!/usr/bin/env python3
"""Mounts an empty FUSE file system the way any user may, through the setuid fusermount, with a
source name of the caller's choosing: fuse-mount.py FSNAME MOUNTPOINT [SUBTYPE].

FSNAME may hold any bytes but NUL and the comma (given as they are, surrogate-escaped where they
are not UTF-8). Nobody serves the file system: the device is closed once the mount stands, so the
kernel keeps the mount and answers every access to it with an error. Exits 0 once mounted."""
import array
import os
import socket
import subprocess
import sys

fsname = os.fsencode(sys.argv[1])
mountpoint = sys.argv[2]
subtype = sys.argv[3] if len(sys.argv) > 3 else "forged"
ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
options = b"fsname=" + fsname + b",subtype=" + os.fsencode(subtype)
tool = next(t for t in ("/usr/bin/fusermount3", "/usr/bin/fusermount", "/bin/fusermount")
            if os.access(t, os.X_OK))
child = subprocess.Popen([tool, b"-o", options, b"--", mountpoint],
                         pass_fds=[theirs.fileno()],
                         env=dict(os.environ, _FUSE_COMMFD=str(theirs.fileno())))
theirs.close()
descriptors = array.array("i")
_, ancillary, _, _ = ours.recvmsg(1, socket.CMSG_LEN(descriptors.itemsize))
for level, kind, data in ancillary:
    if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
        descriptors.frombytes(data[: len(data) - len(data) % descriptors.itemsize])
status = child.wait()
for fd in descriptors:
    os.close(fd)
sys.exit(0 if status == 0 and descriptors else 1)
