#!/usr/bin/python3
"""Reads the running program's window from outside, through the accessibility bus, as a screen
reader does: the faders' names and levels before and after a block change, the block and
packet-size bars, and the value boxes. Also reads, as a dock does, what ties the window to its
desktop entry.

    read_tree.py PROGRAM    (in a D-Bus session with an accessibility bus and an X display)

No step waits on time: each polls the bus for what it needs, and a guard fails the test if that
never comes."""

import os
import subprocess
import sys
import time

import pyatspi

GUARD_SECONDS = int(os.environ.get("GUARD_SECONDS", "60"))


def fail(message):
    sys.exit(f"FAIL {message}")


def until(what, find):
    deadline = time.monotonic() + GUARD_SECONDS
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
    fail(f"never came: {what}")


def the_window():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "org.usbtransmitter.UsbTransmitter":
            for window in app:
                if window is not None and window.name == "USB transmitter":
                    return window
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def controls(window):
    by_role = {}
    for node in descendants(window):
        by_role.setdefault(node.getRoleName(), []).append(node)
    return by_role


def value(node):
    v = node.queryValue()
    return v.currentValue, v.minimumValue, v.maximumValue


def faders(bars):
    """The channel faders, left to right, as (name, level)."""
    columns = sorted((b for b in bars if b.name.startswith("Channel ")),
                     key=lambda b: b.queryComponent().getPosition(pyatspi.DESKTOP_COORDS)[0])
    return [(b.name, value(b)) for b in columns]


def window_properties():
    shown = subprocess.run(["xprop", "-name", "USB transmitter", "WM_CLASS", "_NET_WM_ICON"],
                           capture_output=True, text=True)
    return shown.stdout if "Icon (" in shown.stdout else None


def top_levels():
    """The program's top-level windows as (id, width, height), from the server's tree."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    found = []
    for line in tree.splitlines():
        if '"USB transmitter":' in line:
            size = line.split(")")[-1].split()[0].split("+")[0]
            width, height = size.split("x")
            found.append((line.split()[0], int(width), int(height)))
    return found if len(found) == 2 else None


def check(condition, message):
    if not condition:
        fail(message)
    print(f"ok {message}")


def main(program):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    process = subprocess.Popen([program], env=env, stderr=subprocess.DEVNULL)
    try:
        window = until("the window on the accessibility bus", the_window)
        check(window.getRoleName() == "frame", f"the window is a frame: {window.getRoleName()}")
        shown = until("the window's icon", window_properties)
        check('"org.usbtransmitter.UsbTransmitter"' in shown,
              f"the window's class is the desktop entry's ID: {shown.splitlines()[0]}")
        # A window manager, and Wayland, place a box with its window; its title needs room.
        windows = until("the window and the \"Device is not found!\" box", top_levels)
        main_window = next(w for w in windows if w[1:] == (569, 216))
        box = next(w for w in windows if w != main_window)
        transient = subprocess.run(["xprop", "-id", box[0], "WM_TRANSIENT_FOR"],
                                   capture_output=True, text=True).stdout
        check(transient.split()[-1] == main_window[0], f"the box belongs to the window: {transient.strip()}")
        check(box[1] >= 250, f"the box is wide enough for its title beside a title bar's buttons: {box[1]}")

        roles = until("the window's controls", lambda: (r := controls(window)).get("scroll bar") and r)
        bars = {b.name: b for b in roles["scroll bar"]}
        check(faders(roles["scroll bar"]) ==
              [(f"Channel {c}", (0.0, 0.0, 255.0)) for c in range(1, 17)],
              "16 faders named Channel 1..16, each at level 0 of 0..255")
        block, packet = bars["Block"], bars["Packet size"]
        check(value(block) == (1.0, 1.0, 32.0) and block.description == "1\u201316",
              f"the block bar reads block 1, \"1\u201316\": {value(block)} {block.description!r}")
        check(value(packet) == (24.0, 1.0, 512.0) and packet.description == "24",
              f"the packet-size bar reads 24: {value(packet)} {packet.description!r}")
        boxes = [t for t in roles.get("text", []) if t.name.startswith("Channel ")]
        check(len(boxes) == 16 and all(
            t.getState().contains(pyatspi.STATE_READ_ONLY) and
            not t.getState().contains(pyatspi.STATE_EDITABLE) for t in boxes),
            "16 value boxes named for their channels, read-only and not editable")

        # The block changes as a screen reader's user changes it, through the bar's value.
        block.queryValue().currentValue = 2
        until("the faders renamed for block 17\u201332",
              lambda: [n for n, _ in faders(roles["scroll bar"])] ==
              [f"Channel {c}" for c in range(17, 33)])
        check(block.description == "17\u201332", f"the block bar reads \"17\u201332\": {block.description!r}")

        # A fader set to a level through the bus shows that level in its column's box.
        fader = next(b for b in roles["scroll bar"] if b.name == "Channel 20")
        fader.queryValue().currentValue = 200
        box = next(t for t in roles["text"] if t.name == "Channel 20")
        until("the box of channel 20 showing 200",
              lambda: box.queryText().getText(0, -1) == "200")
        check(value(fader) == (200.0, 0.0, 255.0), f"channel 20's fader reads level 200: {value(fader)}")
    finally:
        process.terminate()
        process.wait()


if __name__ == "__main__":
    main(sys.argv[1])
