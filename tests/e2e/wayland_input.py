"""Pointer input for a Wayland compositor that offers virtual pointers (sway and other wlroots
compositors): a small client of the zwlr_virtual_pointer_manager_v1 protocol, speaking the Wayland
wire format itself, so the end-to-end scenarios need no tool beyond Python.

The pointer moves in the compositor's layout coordinates (motion_absolute over the layout's size).
"""

import os
import socket
import struct
import time

BTN_LEFT = 0x110


class WaylandError(Exception):
    pass


class _Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2  # 1 is wl_display
        self.buffer = b""

    def new_id(self):
        object_id = self.next_id
        self.next_id += 1
        return object_id

    def send(self, object_id, opcode, payload=b""):
        size = 8 + len(payload)
        self.sock.sendall(struct.pack("<II", object_id, (size << 16) | opcode) + payload)

    def events(self):
        """Reads what has arrived: (object id, opcode, payload) triples."""
        while True:
            while len(self.buffer) >= 8:
                object_id, word = struct.unpack_from("<II", self.buffer)
                size = word >> 16
                if len(self.buffer) < size:
                    break
                payload = self.buffer[8:size]
                self.buffer = self.buffer[size:]
                yield object_id, word & 0xFFFF, payload
            chunk = self.sock.recv(65536)
            if not chunk:
                raise WaylandError("the compositor closed the connection")
            self.buffer += chunk

    def roundtrip(self, handle=None):
        """Sends wl_display.sync and hands every event before its answer to `handle`."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))
        for object_id, opcode, payload in self.events():
            if object_id == callback and opcode == 0:
                return
            if object_id == 1 and opcode == 0:
                failed, code = struct.unpack_from("<II", payload)
                raise WaylandError(f"protocol error {code} on object {failed}: "
                                   f"{_string(payload, 8)[0]}")
            if handle:
                handle(object_id, opcode, payload)


def _string(payload, offset):
    (length,) = struct.unpack_from("<I", payload, offset)
    text = payload[offset + 4:offset + 4 + length - 1].decode()
    return text, offset + 4 + ((length + 3) & ~3)


def _pack_string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * ((4 - len(data) % 4) % 4)


class VirtualPointer:
    """A pointer device of its own in the compositor at `display` (a socket path or a name in
    $XDG_RUNTIME_DIR); `width` x `height` is the layout's size the positions are given in."""

    def __init__(self, display, width, height):
        if not display.startswith("/"):
            display = os.path.join(os.environ["XDG_RUNTIME_DIR"], display)
        self.width, self.height = width, height
        self.wire = _Connection(display)
        registry = self.wire.new_id()
        self.wire.send(1, 1, struct.pack("<I", registry))
        globals_ = {}

        def on_global(object_id, opcode, payload):
            if object_id == registry and opcode == 0:
                (name,) = struct.unpack_from("<I", payload)
                interface, offset = _string(payload, 4)
                (version,) = struct.unpack_from("<I", payload, offset)
                globals_.setdefault(interface, (name, version))
        self.wire.roundtrip(on_global)
        if "zwlr_virtual_pointer_manager_v1" not in globals_:
            raise WaylandError("the compositor offers no virtual pointers")
        seat = self._bind(registry, globals_, "wl_seat", 1)
        manager = self._bind(registry, globals_, "zwlr_virtual_pointer_manager_v1", 1)
        self.pointer = self.wire.new_id()
        self.wire.send(manager, 0, struct.pack("<II", seat, self.pointer))
        self.wire.roundtrip()
        self.start = time.monotonic()

    def _bind(self, registry, globals_, interface, version):
        name, offered = globals_[interface]
        object_id = self.wire.new_id()
        self.wire.send(registry, 0, struct.pack("<I", name) + _pack_string(interface)
                       + struct.pack("<II", min(version, offered), object_id))
        return object_id

    def _time(self):
        return int((time.monotonic() - self.start) * 1000) & 0xFFFFFFFF

    def move(self, x, y):
        self.wire.send(self.pointer, 1, struct.pack("<IIIII", self._time(), int(x), int(y),
                                                    self.width, self.height))
        self.wire.send(self.pointer, 4)
        self.wire.roundtrip()

    def button(self, pressed, button=BTN_LEFT):
        self.wire.send(self.pointer, 2, struct.pack("<III", self._time(), button,
                                                    1 if pressed else 0))
        self.wire.send(self.pointer, 4)
        self.wire.roundtrip()

    def click(self, x, y, pause=0.15):
        self.move(x, y)
        time.sleep(pause)
        self.button(True)
        time.sleep(0.05)
        self.button(False)

    def drag(self, start, end, steps=12, pause=0.03, settle=0.4):
        """Presses at `start`, moves to `end` in steps and releases there after holding still for
        `settle` seconds, as a hand does (a compositor resizing a busy client catches up then)."""
        self.move(*start)
        time.sleep(0.2)
        self.button(True)
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i / steps,
                      start[1] + (end[1] - start[1]) * i / steps)
            time.sleep(pause)
        time.sleep(settle)
        self.move(*end)
        time.sleep(0.1)
        self.button(False)

    def close(self):
        self.wire.sock.close()
