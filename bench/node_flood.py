#!/usr/bin/env python3
"""The headless node under sACN at 44 Hz, each transmitter patched to a universe of its own, each
write to a transmitter's node returning at the next 1 ms tick (bench/PacedWrite.cpp, preloaded), as
a real hidraw write does. Prints as JSON the node's CPU share, its resident memory after 1 s,
half-way and at the end, and how long after the last frame every channel's final level reached
every transmitter. With --unchanged, one transmitter and the same levels in every frame: the CPU
per frame, which has nothing to write. Runs inside a private network and mount namespace:

    unshare -mn python3 node_flood.py PROGRAM PRELOAD SECONDS TRANSMITTERS [--unchanged]"""

import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "network"))
import end_to_end as node  # noqa: E402
from flood import resident_kib  # noqa: E402


def cpu_seconds(pid):
    """The time on a CPU of every thread of the process, in nanoseconds as the scheduler counts it."""
    tasks = f"/proc/{pid}/task"
    return sum(int(open(f"{tasks}/{t}/schedstat").read().split()[0]) for t in os.listdir(tasks)) / 1e9


class Device:
    """Reads a transmitter's reports as they come, and keeps each channel's last level and when it
    arrived."""

    def __init__(self, fd):
        self.fd, self.levels, self.arrived = fd, [None] * 512, [0.0] * 512
        os.set_blocking(fd, True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while True:
            report = node.read_exactly(self.fd, 4)
            if report[1] & 0xFE == 0x08:
                channel = (report[1] & 1) << 8 | report[2]
                self.levels[channel], self.arrived[channel] = report[3], time.monotonic()


def main(program, preload, seconds, transmitters, unchanged):
    node.run("ip", "link", "set", "lo", "up")
    node.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    fds = node.fake_transmitters(transmitters)
    patches = [a for n in range(transmitters) for a in ("--patch", f"1-{n + 1}=sacn:{n + 1}")]
    if program.endswith("floor-node"):
        process = node.start_program(program)
    else:
        os.environ["LD_PRELOAD"] = preload
        process = node.start_node(program, *patches)
        del os.environ["LD_PRELOAD"]
        node.expect_line(process, "listening to")
        threading.Thread(target=lambda: [None for _ in process.stderr], daemon=True).start()
    devices = [Device(fd) for fd in fds]
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    time.sleep(1)  # the announcements, and the joins
    start, cpu0, rss = time.monotonic(), cpu_seconds(process.pid), []
    frame, samples = 0, {1, int(seconds) // 2, int(seconds)}
    while time.monotonic() - start < seconds:
        level = 7 if unchanged else frame % 255 + 1
        for n in range(transmitters):
            sender.sendto(node.e131([level] * 512, frame % 256, universe=n + 1),
                          (f"239.255.0.{n + 1}", 5568))
        frame += 1
        if frame % 44 == 0 and frame // 44 in samples:
            rss.append(resident_kib(process.pid))
        time.sleep(max(0.0, start + frame / 44 - time.monotonic()))
    last = time.monotonic()
    cpu = cpu_seconds(process.pid) - cpu0
    elapsed = last - start
    final = 7 if unchanged else (frame - 1) % 255 + 1
    deadline = last + 10
    while time.monotonic() < deadline and not all(
            d.levels == [final] * 512 for d in devices):
        time.sleep(0.01)
    stale = max(max(d.arrived) for d in devices) - last if all(
        d.levels == [final] * 512 for d in devices) else None
    process.kill()
    process.wait()
    print(json.dumps({"transmitters": transmitters, "seconds": elapsed, "frames": frame,
                      "cpu_share": cpu / elapsed, "cpu_per_frame_us": 1e6 * cpu / frame,
                      "rss_kib": rss,
                      "staleness_ms": None if stale is None or unchanged else 1000 * stale}))


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), float(sys.argv[3]),
         int(sys.argv[4]), "--unchanged" in sys.argv)
