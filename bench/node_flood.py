#!/usr/bin/env python3
"""The headless node under sACN at 44 Hz, each transmitter patched to a universe of its own, each
write to a transmitter's node returning at the next 1 ms tick (bench/PacedWrite.cpp, preloaded), as
a real hidraw write does. Prints as JSON the node's CPU share, its resident memory after 1 s,
half-way and at the end, and how long after the last frame every channel's final level reached
every transmitter. With --unchanged, one transmitter and the same levels in every frame: the CPU
per frame, which has nothing to write. Runs inside a private network and mount namespace:

    unshare -mn python3 node_flood.py PROGRAM PRELOAD SECONDS TRANSMITTERS [--unchanged]

PROGRAM "olad" measures OLA's olad on the same stream instead (unchanged, one universe)."""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import types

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


def start_olad():
    """OLA's olad doing the same job: its E1.31 input port on universe 1, patched to a Dummy
    output. Its E1.31 needs an interface that is not loopback: a bridge without ports, on 127/8,
    where the stream goes by unicast. Returns olad's process id."""
    node.run("ip", "link", "add", "olabr", "type", "bridge")
    node.run("ip", "addr", "add", "127.0.0.2/8", "brd", "+", "dev", "olabr")
    node.run("ip", "link", "set", "olabr", "up")
    config = tempfile.mkdtemp()
    with open(f"{config}/ola-e131.conf", "w") as f:
        f.write("enabled = true\nip = 127.0.0.2\ninput_ports = 1\noutput_ports = 0\n")
    with open(f"{config}/ola-dummy.conf", "w") as f:
        f.write("enabled = true\n")
    for plugin in ["artnet", "espnet", "kinet", "opendmx", "pathport", "sandnet", "shownet",
                   "stageprofi", "uartdmx", "renard", "spi", "gpio", "karate", "milinst",
                   "nanoleaf", "openpixelcontrol", "osc", "dmx4linux", "ftdidmx", "usbdmx",
                   "usbpro", "usbserial"]:
        with open(f"{config}/ola-{plugin}.conf", "w") as f:
            f.write("enabled = false\n")
    node.run("chown", "-R", "olad", config)
    olad = subprocess.Popen(["runuser", "-u", "olad", "--", "olad", "--config-dir", config,
                             "--no-http", "--no-register-with-dns-sd", "-l", "3"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    node.STARTED.append(olad)
    for line in olad.stderr:
        if "Started E1.31" in line:
            break
    threading.Thread(target=lambda: [None for _ in olad.stderr], daemon=True).start()
    node.run("ola_patch", "--device", "1", "--port", "0", "--universe", "1")
    node.run("ola_patch", "--device", "2", "--port", "0", "--universe", "1", "--input")
    return int(subprocess.run(["pgrep", "-s", str(olad.pid), "-x", "olad"], capture_output=True,
                              text=True, check=True).stdout.split()[0])


def watch(count):
    """Browsers that watch the page: each an event stream read as it comes; the events they got."""
    got = [0] * count
    def read(n):
        c = socket.create_connection(("127.0.0.1", 8512))
        c.sendall(b"GET /json/events HTTP/1.1\r\nHost: 127.0.0.1:8512\r\n\r\n")
        mark, carried = b'data: {"node"', b""
        while True:
            data = c.recv(65536)
            if not data:
                return
            got[n] += (carried + data).count(mark)
            carried = (carried + data)[-(len(mark) - 1):]
    for n in range(count):
        threading.Thread(target=read, args=(n,), daemon=True).start()
    return got


def main(program, preload, seconds, transmitters, unchanged, watchers=None, epoll=False,
         callgrind_out=None, sources=1, per_address=False):
    # Under callgrind: the instructions it executed, counted whatever else the machine does.
    callgrind = [] if callgrind_out is None else [
        "valgrind", "--tool=callgrind", "--dump-instr=no", f"--callgrind-out-file={callgrind_out}"]
    node.run("ip", "link", "set", "lo", "up")
    node.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    fds = node.fake_transmitters(transmitters)
    patches = [a for n in range(transmitters) for a in ("--patch", f"1-{n + 1}=sacn:{n + 1}")]
    target = None  # where the stream goes: each universe's group, or this address
    if program == "olad":
        process, fds, target = types.SimpleNamespace(pid=start_olad()), [], "127.0.0.2"
    elif program.endswith("floor-node"):
        process = node.start_program(*callgrind, program, *(["--epoll"] if epoll else []))
    else:
        os.environ["LD_PRELOAD"] = preload
        served = () if watchers is None else ("--http", "127.0.0.1:8512")
        os.environ["STATE_DIRECTORY"] = tempfile.mkdtemp()
        if callgrind:
            process = subprocess.Popen([*callgrind, program, "--headless", *patches, *served],
                                       stderr=subprocess.PIPE, text=True)
            node.STARTED.append(process)
        else:
            process = node.start_node(program, *patches, *served)
        del os.environ["LD_PRELOAD"]
        node.expect_line(process, "listening to")
        threading.Thread(target=lambda: [None for _ in process.stderr], daemon=True).start()
    devices = [Device(fd) for fd in fds]
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    time.sleep(8 if callgrind else 1)  # the announcements, and the joins
    events = watch(watchers or 0)
    time.sleep(0.2)  # the streams open
    events0 = sum(events)
    start, cpu0, rss = time.monotonic(), cpu_seconds(process.pid), []
    frame, samples = 0, {1, int(seconds) // 2, int(seconds)}
    # Each source's CID, and its per-address priorities: the first owns the first half.
    cids = [f"5a1e00010000000000000000000000{s + 1:02x}" for s in range(sources)]
    halves = [[200] * 256 + [0] * 256, [0] * 256 + [200] * 256]
    sequence = [0] * sources
    while time.monotonic() - start < seconds:
        level = 7 if unchanged else frame % 255 + 1
        for n in range(transmitters):
            to = (target or f"239.255.0.{n + 1}", 5568)
            for s in range(sources):
                # Consoles send their priorities about once a second, their levels every frame.
                if per_address and frame % 44 == 0:
                    sender.sendto(node.e131(halves[s], sequence[s] % 256, universe=n + 1,
                                            cid=cids[s], start_code=0xDD), to)
                    sequence[s] += 1
                sender.sendto(node.e131([level] * 512, sequence[s] % 256, universe=n + 1,
                                        cid=cids[s]), to)
                sequence[s] += 1
        frame += 1
        if frame % 44 == 0 and frame // 44 in samples:
            rss.append(resident_kib(process.pid))
        time.sleep(max(0.0, start + frame / 44 - time.monotonic()))
    last = time.monotonic()
    cpu = cpu_seconds(process.pid) - cpu0
    updates = (sum(events) - events0) / max(1, watchers or 0)
    elapsed = last - start
    final = 7 if unchanged else (frame - 1) % 255 + 1
    deadline = last + 10
    while time.monotonic() < deadline and not all(
            d.levels == [final] * 512 for d in devices):
        time.sleep(0.01)
    stale = max(max(d.arrived) for d in devices) - last if devices and all(
        d.levels == [final] * 512 for d in devices) else None
    for started in node.STARTED:
        if callgrind:
            started.send_signal(signal.SIGTERM)  # callgrind writes its counts as it ends
        else:
            os.killpg(started.pid, signal.SIGKILL) if program == "olad" else started.kill()
        started.wait()
    print(json.dumps({"transmitters": transmitters, "seconds": elapsed, "frames": frame,
                      "cpu_share": cpu / elapsed, "cpu_per_frame_us": 1e6 * cpu / frame,
                      "rss_kib": rss, "watchers": watchers,
                      "page_updates_per_second": updates / elapsed if watchers else None,
                      "staleness_ms": None if stale is None or unchanged else 1000 * stale}))


if __name__ == "__main__":
    main(sys.argv[1] if sys.argv[1] == "olad" else os.path.abspath(sys.argv[1]),
         os.path.abspath(sys.argv[2]), float(sys.argv[3]),
         int(sys.argv[4]), "--unchanged" in sys.argv,
         int(sys.argv[sys.argv.index("--watchers") + 1]) if "--watchers" in sys.argv else None,
         "--epoll" in sys.argv,
         sys.argv[sys.argv.index("--callgrind") + 1] if "--callgrind" in sys.argv else None,
         2 if "--two-sources" in sys.argv or "--per-address" in sys.argv else 1,
         "--per-address" in sys.argv)
