"""Looks at and clicks in a KWin Wayland session, for the end-to-end tests of its tray.

    kwin-session.py screenshot FILE.ppm    the whole workspace (org.kde.KWin.ScreenShot2)
    kwin-session.py move X Y               the pointer to (X, Y)
    kwin-session.py click BUTTON X Y       the pointer to (X, Y), then button 1, 2 or 3 clicked
    kwin-session.py key NAME               Down, Up, Return or Escape pressed and released

The screenshot needs KWin started with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 (it serves the
interface only to programs a .desktop file lists otherwise), the pointer needs
KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 (org_kde_kwin_fake_input is a restricted global). The
Wayland requests are written by hand: a handful of messages on the session's socket, with no
library to build against.
"""
import os
import socket
import struct
import sys
import time


def screenshot(path):
    import dbus

    bus = dbus.SessionBus()
    kwin = bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2")
    read_end, write_end = os.pipe()
    results = kwin.CaptureWorkspace(
        dbus.Dictionary({"native-resolution": True}, signature="sv"),
        dbus.types.UnixFd(write_end),
        dbus_interface="org.kde.KWin.ScreenShot2",
        timeout=30,
    )
    os.close(write_end)
    data = bytearray()
    with os.fdopen(read_end, "rb") as pipe:
        while chunk := pipe.read(1 << 20):
            data += chunk
    width, height, stride = int(results["width"]), int(results["height"]), int(results["stride"])
    image_format = int(results["format"])
    # QImage's formats: 4 is RGB32, 5 ARGB32, 6 ARGB32 premultiplied; each pixel B, G, R, A in
    # memory on a little-endian machine.
    if image_format not in (4, 5, 6):
        sys.exit(f"kwin-session: unexpected image format {image_format}")
    pixels = bytearray(width * height * 3)
    for y in range(height):
        row = data[y * stride : y * stride + width * 4]
        out = y * width * 3
        pixels[out : out + width * 3 : 3] = row[2::4]
        pixels[out + 1 : out + width * 3 : 3] = row[1::4]
        pixels[out + 2 : out + width * 3 : 3] = row[0::4]
    with open(path, "wb") as file:
        file.write(b"P6\n%d %d\n255\n" % (width, height))
        file.write(pixels)


class Wayland:
    """The few requests the pointer needs, on the wire."""

    def __init__(self):
        name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.next_id = 2
        self.buffer = b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, object_id, opcode, payload=b""):
        self.socket.sendall(struct.pack("<II", object_id, (8 + len(payload)) << 16 | opcode) + payload)

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    @staticmethod
    def fixed(value):
        return struct.pack("<i", int(value * 256))

    def events(self):
        while True:
            while len(self.buffer) >= 8:
                object_id, size_opcode = struct.unpack_from("<II", self.buffer)
                size = size_opcode >> 16
                if len(self.buffer) < size:
                    break
                message, self.buffer = self.buffer[:size], self.buffer[size:]
                yield object_id, size_opcode & 0xFFFF, message[8:]
            chunk = self.socket.recv(65536)
            if not chunk:
                sys.exit("kwin-session: the compositor closed the connection")
            self.buffer += chunk

    def roundtrip(self, on_event):
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        for object_id, opcode, payload in self.events():
            if object_id == callback:
                return
            if object_id == 1 and opcode == 0:  # wl_display.error
                sys.exit("kwin-session: protocol error")
            on_event(object_id, opcode, payload)

    def fake_input(self):
        registry = self.new_id()
        self.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
        found = {}

        def global_announced(object_id, opcode, payload):
            if object_id != registry or opcode != 0:
                return
            name, length = struct.unpack_from("<II", payload)
            interface = payload[8 : 8 + length - 1].decode()
            version = struct.unpack_from("<I", payload, 8 + length + (-length % 4))[0]
            if interface == "org_kde_kwin_fake_input":
                found["global"] = (name, version)

        self.roundtrip(global_announced)
        if "global" not in found:
            sys.exit("kwin-session: the compositor offers no org_kde_kwin_fake_input")
        name, version = found["global"]
        if version < 4:
            sys.exit("kwin-session: org_kde_kwin_fake_input is too old for absolute motion and keys")
        device = self.new_id()
        self.send(
            registry,
            0,  # wl_registry.bind
            struct.pack("<I", name) + self.string("org_kde_kwin_fake_input") + struct.pack("<II", 4, device),
        )
        self.send(device, 0, self.string("exfatbar tests") + self.string("clicks in the tray"))
        return device


BUTTONS = {"1": 0x110, "2": 0x112, "3": 0x111}  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT
KEYS = {"Escape": 1, "Return": 28, "Up": 103, "Down": 108}  # the kernel's key codes


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "screenshot":
        screenshot(arguments[0])
        return
    wayland = Wayland()
    device = wayland.fake_input()
    if command == "key":
        key = KEYS[arguments[0]]
        wayland.send(device, 10, struct.pack("<II", key, 1))  # keyboard_key pressed
        wayland.send(device, 10, struct.pack("<II", key, 0))  # released
        wayland.roundtrip(lambda *event: None)
        return
    x, y = (float(value) for value in arguments[-2:])
    wayland.send(device, 9, wayland.fixed(x) + wayland.fixed(y))  # pointer_motion_absolute
    if command == "click":
        button = BUTTONS[arguments[0]]
        wayland.roundtrip(lambda *event: None)
        time.sleep(0.05)
        wayland.send(device, 2, struct.pack("<II", button, 1))  # button pressed
        wayland.send(device, 2, struct.pack("<II", button, 0))  # released
    elif command != "move":
        sys.exit(f"kwin-session: no command {command}")
    wayland.roundtrip(lambda *event: None)


main()
