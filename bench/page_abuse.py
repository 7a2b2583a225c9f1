#!/usr/bin/env python3
"""The node's page under what a venue's network may send it, while four transmitters take a full
flood (sACN at 44 Hz, every slot changing; each write returning at the next 1 ms tick,
bench/PacedWrite.cpp, preloaded). For each abuse, kept up by a process of its own: how long a
well-behaved client waits for /json/status (a fresh connection each time), how stale the levels at
the transmitters are (from the frame's sending to its level's report, against the 512 ms that a
whole universe of changes takes at the device's pace), and the node's descriptors and memory. Runs
inside a private network and mount namespace; prints JSON:

    unshare -mn python3 page_abuse.py PROGRAM PRELOAD SECONDS"""

import json
import multiprocessing
import os
import resource
import select
import socket
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "network"))
import end_to_end as node  # noqa: E402
from flood import resident_kib  # noqa: E402

PAGE = ("127.0.0.1", 8512)
PARTIAL = b"GET /json/status HTTP/1.1\r\nHost: 127.0.0.1\r\n"
STREAM = b"GET /json/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


def address(n):
    """The n-th abusing address, from 127.0.0.2 on."""
    return f"127.0.{n // 250}.{2 + n % 250}"


def connect(source, first):
    c = socket.socket()
    c.bind((source, 0))
    c.setblocking(False)
    try:
        c.connect(PAGE)
    except BlockingIOError:
        pass
    return [c, first, False]


def ready(c, events):
    """Whether the socket is ready for `events` now: poll, since a thousand connections pass
    select's limit of descriptors."""
    poller = select.poll()
    poller.register(c, events)
    return bool(poller.poll(0))


def hold(addresses, each, first, trickle, stop):
    """Keeps `each` connections from each address open, each sent `first` once it connects and
    `trickle` every second after; one that the node closes is opened again."""
    held = [connect(address(a), first) for a in range(addresses) for _ in range(each)]
    beat = time.monotonic()
    while not stop.is_set():
        now = time.monotonic()
        for i, (c, data, sent) in enumerate(held):
            try:
                if not sent:
                    if ready(c, select.POLLOUT):
                        c.send(data)
                        held[i][2] = True
                    continue
                if ready(c, select.POLLIN) and not c.recv(65536):
                    raise OSError
                if trickle and now - beat >= 1:
                    c.send(trickle)
            except OSError:
                c.close()
                held[i] = connect(address(i // each), first)
        if now - beat >= 1:
            beat = now
        stop.wait(0.05)
    for c, _, _ in held:
        c.close()


def stream_cycles(count, stop, done):
    """Event streams opened, read to their first event and closed, `count` times over."""
    for n in range(count):
        if stop.is_set():
            break
        with socket.create_connection(PAGE, source_address=(f"127.0.0.{2 + n % 4}", 0)) as c:
            c.sendall(STREAM)
            got = b""
            while b"data: " not in got:
                chunk = c.recv(65536)
                if not chunk:
                    break
                got += chunk
        done.value = n + 1


def closed_streams(stop):
    """64 streams from 4 addresses, closed by their browsers without a word, again and again."""
    while not stop.is_set():
        streams = []
        for n in range(64):
            c = socket.create_connection(PAGE, source_address=(f"127.0.0.{2 + n % 4}", 0))
            c.sendall(STREAM)
            streams.append(c)
        for c in streams:
            select.select([c], [], [], 5)
            c.close()
        stop.wait(0.5)


def flood(transmitters, stop, sent):
    """Full frames at 44 Hz to each transmitter's universe, every slot changing; when each level
    was last sent, by level."""
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    start, frame = time.monotonic(), 0
    while not stop.is_set():
        level = frame % 255 + 1
        sent[level] = time.monotonic()
        for n in range(transmitters):
            sender.sendto(node.e131([level] * 512, frame % 256, universe=n + 1),
                          (f"239.255.0.{n + 1}", 5568))
        frame += 1
        time.sleep(max(0.0, start + frame / 44 - time.monotonic()))


class Device:
    """A transmitter's reports as they come; every 20 ms, how old the levels that its first and
    last channel hold are: the time since the frame that gave each was sent."""

    def __init__(self, fd, sent):
        self.fd, self.sent, self.held, self.stale = fd, sent, {0: None, 511: None}, []
        os.set_blocking(fd, True)
        threading.Thread(target=self.read, daemon=True).start()
        threading.Thread(target=self.sample, daemon=True).start()

    def read(self):
        while True:
            report = node.read_exactly(self.fd, 4)
            channel = (report[1] & 1) << 8 | report[2]
            if report[1] & 0xFE == 0x08 and channel in self.held:
                self.held[channel] = report[3]

    def sample(self):
        while True:
            time.sleep(0.02)
            for level in list(self.held.values()):
                at = self.sent.get(level) if level is not None else None
                if at is not None:
                    self.stale.append(time.monotonic() - at)


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def status_waits(seconds):
    """/json/status asked again and again for `seconds`, each on a connection of its own: how long
    each answer took, whole."""
    waits, end = [], time.monotonic() + seconds
    while time.monotonic() < end:
        started = time.monotonic()
        try:
            with socket.create_connection(PAGE, timeout=30) as c:
                c.sendall(b"GET /json/status HTTP/1.1\r\nHost: 127.0.0.1:8512\r\n\r\n")
                while c.recv(65536):
                    pass
            waits.append(time.monotonic() - started)
        except OSError:
            waits.append(float("inf"))
    return waits


def summary(values):
    values = sorted(values)
    if not values:
        return None
    return {"median_ms": 1000 * statistics.median(values),
            "p99_ms": 1000 * values[min(len(values) - 1, int(len(values) * 0.99))],
            "worst_ms": 1000 * values[-1], "count": len(values)}


def main(program, preload, seconds):
    # A thousand connections in one process.
    resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)
    node.run("ip", "link", "set", "lo", "up")
    node.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    fds = node.fake_transmitters(4)
    # The fake tree replaced /dev: the abusers' processes share their semaphores in /dev/shm.
    os.makedirs("/dev/shm")
    node.run("mount", "-t", "tmpfs", "tmpfs", "/dev/shm")
    os.environ["LD_PRELOAD"] = preload
    os.environ["STATE_DIRECTORY"] = tempfile.mkdtemp()
    process = node.start_node(program, *[a for n in range(4) for a in ("--patch", f"1-{n + 1}=sacn:{n + 1}")],
                              "--http", "127.0.0.1:8512")
    del os.environ["LD_PRELOAD"]
    node.expect_line(process, "serving the page at")
    threading.Thread(target=lambda: [None for _ in process.stderr], daemon=True).start()
    manager = multiprocessing.Manager()
    sent = manager.dict()
    stop_flood = multiprocessing.Event()
    flooding = multiprocessing.Process(target=flood, args=(4, stop_flood, sent))
    flooding.start()
    devices = [Device(fd, sent) for fd in fds]
    time.sleep(2)  # the announcements, the joins and the flood's first pass
    start = {"descriptors": descriptors(process.pid), "rss_kib": resident_kib(process.pid)}
    cycles = multiprocessing.Value("i", 0)
    abuses = [
        ("none", None, ()),
        ("64 idle connections from 4 addresses", hold, (4, 16, PARTIAL, None)),
        ("96 connections from 6 addresses, a byte a second", hold, (6, 16, PARTIAL, b"X")),
        ("1000 connections from 250 addresses", hold, (250, 4, PARTIAL, None)),
        ("10,000 event-stream cycles", stream_cycles, (10000,)),
        ("64 streams closed by their browsers, again and again", closed_streams, ()),
    ]
    results = []
    for name, abuse, arguments in abuses:
        stop = multiprocessing.Event()
        extra = (cycles,) if abuse is stream_cycles else ()
        worker = multiprocessing.Process(target=abuse, args=(*arguments, stop, *extra)) if abuse \
            else None
        if worker:
            worker.start()
            time.sleep(1)  # the abuse under way
        for d in devices:
            d.stale.clear()
        waits = status_waits(seconds)
        stale = [s for d in devices for s in d.stale]
        during = {"descriptors": descriptors(process.pid), "rss_kib": resident_kib(process.pid)}
        if worker:
            if not worker.is_alive() and (abuse is not stream_cycles or worker.exitcode != 0):
                sys.exit(f"the abuse '{name}' ended before its measure did: {worker.exitcode}")
            stop.set()
            worker.join()
        results.append({"abuse": name, "status": summary(waits), "staleness": summary(stale),
                        "during": during,
                        "cycles": cycles.value if abuse is stream_cycles else None})
        print(f"{name}: {results[-1]}", file=sys.stderr)
    time.sleep(12)  # what the abuses left is closed by its deadline
    end = {"descriptors": descriptors(process.pid), "rss_kib": resident_kib(process.pid)}
    stop_flood.set()
    flooding.join()
    for started in node.STARTED:
        started.kill()
        started.wait()
    print(json.dumps({"seconds": seconds, "start": start, "end": end, "abuses": results}))


if __name__ == "__main__":
    try:
        main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), float(sys.argv[3]))
    finally:
        for started in node.STARTED:  # a node left running would hold the output open
            if started.poll() is None:
                started.kill()
                started.wait()
