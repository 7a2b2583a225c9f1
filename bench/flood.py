#!/usr/bin/env python3
"""The program under a flood of full sACN frames at 44 Hz, every slot changing each frame, with a
transmitter whose writes return at the next 1 ms tick, as a full-speed USB interrupt endpoint's do
(bench/PacedWrite.cpp, preloaded).
Prints the program's CPU share and its resident memory, second by second, as JSON. Runs inside a
private network and mount namespace:

    unshare -mn python3 flood.py PROGRAM SECONDS PRELOAD

PROGRAM may be bench/same-controls-window, the floor: plain Qt widgets that set the same values."""

import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "network"))
import end_to_end as node  # noqa: E402


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main(program, seconds, preload):
    node.run("ip", "link", "set", "lo", "up")
    node.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    fd = node.fake_transmitter()
    os.environ["LD_PRELOAD"] = preload
    window = node.start_program(program, "--sacn", "1")
    del os.environ["LD_PRELOAD"]
    taken = 0
    floor = program.endswith("same-controls-window")  # sets the values, and drives nothing

    def device():
        nonlocal taken
        while os.read(fd, 4):
            taken += 1

    if floor:
        time.sleep(1)  # it shows its window and joins the group
    else:
        node.read_exactly(fd, len(node.ANNOUNCE) * 2)
        os.set_blocking(fd, True)
        threading.Thread(target=device, daemon=True).start()
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    start, cpu0, rss = time.monotonic(), cpu_seconds(window.pid), []
    frame, next_second = 0, start + 1
    while time.monotonic() - start < seconds:
        sender.sendto(node.e131([frame % 256] * 512, frame % 256), ("239.255.0.1", 5568))
        frame += 1
        if time.monotonic() >= next_second:
            rss.append(resident_kib(window.pid))
            next_second += 1
        time.sleep(max(0.0, start + frame / 44 - time.monotonic()))
    elapsed = time.monotonic() - start
    cpu = cpu_seconds(window.pid) - cpu0
    window.kill()
    window.wait()
    print(json.dumps({"seconds": elapsed, "frames": frame, "cpu_share": cpu / elapsed,
                      "rss_kib": rss, "reports_taken": taken}))


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), float(sys.argv[2]), os.path.abspath(sys.argv[3]))
