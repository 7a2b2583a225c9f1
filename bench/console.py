#!/usr/bin/env python3
"""The page's console, as a phone drives it: a fader's level, sent as the page sends it (a POST of
levels to /json/console), until its report is read at a transmitter whose writes return at the
next 1 ms tick (bench/PacedWrite.cpp, preloaded), idle and while full frames at 44 Hz change every
other channel; then the page's first load in Chromium at a phone's size (390x844, touch): the
bytes it fetched and the time until the levels were drawn, and the console's updates a second;
then the same fader moves idle over HTTPS (a handshake each, as each request has a connection of
its own), against those over HTTP. Prints JSON. Runs inside a private network and mount namespace:

    unshare -mn /usr/bin/python3 console.py PROGRAM PRELOAD MOVES"""

import http.client
import json
import os
import socket
import ssl
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "network"))
import end_to_end as node  # noqa: E402
import web  # noqa: E402


TLS = None  # the node's certificate, trusted, once it serves over HTTPS


def post(path, body, cookie):
    c = (http.client.HTTPSConnection("127.0.0.1", 8512, timeout=node.GUARD_SECONDS, context=TLS)
         if TLS else http.client.HTTPConnection("127.0.0.1", 8512, timeout=node.GUARD_SECONDS))
    c.request("POST", path, body=body, headers={
        "Host": web.PAGE, "Cookie": cookie, "Content-Type": "application/x-www-form-urlencoded"})
    response = c.getresponse()
    response.read()
    c.close()
    return response.status


class Channel1:
    """When each level of channel 1 reached the transmitter."""

    def __init__(self, fd):
        self.fd, self.at, self.lock = fd, {}, threading.Condition()
        os.set_blocking(fd, True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while True:
            report = node.read_exactly(self.fd, 4)
            if len(report) == 4 and report[1] == 0x08 and report[2] == 0:
                with self.lock:
                    self.at[report[3]] = time.perf_counter()
                    self.lock.notify_all()

    def wait(self, level):
        with self.lock:
            self.lock.wait_for(lambda: level in self.at, node.GUARD_SECONDS)
            return self.at.pop(level)


def flood(stop):
    """Full frames at 44 Hz, every other channel changing, channel 1 left to the console."""
    sender = web.sender()
    frame = 0
    start = time.monotonic()
    while not stop.is_set():
        level = frame % 255 + 1
        slots = [0] + [level if i % 2 else 0 for i in range(1, 512)]
        sender.sendto(node.e131(slots, frame % 256), ("239.255.0.1", 5568))
        frame += 1
        time.sleep(max(0.0, start + frame / 44 - time.monotonic()))


def moves(channel, cookie, count, apart):
    """Fader moves, each until its report: back to back as a thumb drags (apart 0, as the
    window's own benchmark moves its fader), or apart, each on an idle writer."""
    times = []
    for i in range(count):
        level = 1 + i % 2  # 1, 2, 1, 2: each a change
        sent = time.perf_counter()
        if post("/json/console", f"transmitter=1-1&levels=1%3A{level}".encode(), cookie) != 200:
            sys.exit("FAIL the console refused a level")
        times.append(channel.wait(level) - sent)
        time.sleep(apart)
    times.sort()
    return {"median_ms": 1000 * statistics.median(times),
            "p99_ms": 1000 * times[int(len(times) * 0.99) - 1]}


def cpu_ns(pid):
    """The CPU time that the process's threads have had so far."""
    return sum(int(open(f"/proc/{pid}/task/{t}/schedstat").read().split()[0])
               for t in os.listdir(f"/proc/{pid}/task"))


def main(program, preload, count):
    node.run("ip", "link", "set", "lo", "up")
    node.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    (fd,) = web.transmitters_beside_chromium(1)
    state = tempfile.mkdtemp()
    os.environ["LD_PRELOAD"] = preload
    process = web.start_served_node(program, state, "--patch", "1-1=sacn:1")
    del os.environ["LD_PRELOAD"]
    threading.Thread(target=lambda: [None for _ in process.stderr], daemon=True).start()
    time.sleep(1)  # the announcements
    token = open(f"{state}/token").read()
    cookie = web.pair_cookie(token)
    channel = Channel1(fd)
    if post("/json/console", b"transmitter=1-1&take=1", cookie) != 200:
        sys.exit("FAIL the console could not take the transmitter")
    idle = moves(channel, cookie, count, 0)
    before = cpu_ns(process.pid)
    idle_apart = moves(channel, cookie, count, 0.005)
    idle_apart["node_cpu_us"] = (cpu_ns(process.pid) - before) / count / 1000
    stop = threading.Event()
    threading.Thread(target=flood, args=(stop,), daemon=True).start()
    time.sleep(2)  # past the sampling period, the flood in full
    flooded = moves(channel, cookie, count, 0)
    flooded_apart = moves(channel, cookie, count, 0.005)
    stop.set()
    post("/json/console", b"transmitter=1-1&release=1", cookie)

    # The page's first load on a phone, and what it is sent a second while it watches.
    browser = web.chromium(phone=True)
    try:
        browser.execute_cdp_cmd("Network.enable", {})
        start = time.perf_counter()
        browser.get(f"http://{web.PAGE}/")
        while not browser.execute_script(
                "return document.querySelectorAll('.port .grid span').length === 512"):
            time.sleep(0.01)
        drawn = time.perf_counter() - start
        fetched = browser.execute_script(
            "return performance.getEntriesByType('navigation').concat("
            "performance.getEntriesByType('resource')).map(e => [e.name, e.encodedBodySize])")
        browser.execute_script(
            "let n = 0; const s = new EventSource('/json/events');"
            "s.onmessage = () => ++n; window.counted = () => n;")
        stop.clear()
        threading.Thread(target=flood, args=(stop,), daemon=True).start()
        time.sleep(5)
        updates = browser.execute_script("return window.counted()") / 5
        stop.set()
    finally:
        browser.quit()
    process.kill()
    process.wait()

    # Over HTTPS: the same node's state (its paired browser), now with its certificate.
    global TLS
    os.environ["LD_PRELOAD"] = preload
    process = node.start_node(program, "--patch", "1-1=sacn:1", "--http", web.PAGE, "--https")
    del os.environ["LD_PRELOAD"]
    node.expect_line(process, "serving the page at https://")
    threading.Thread(target=lambda: [None for _ in process.stderr], daemon=True).start()
    TLS = ssl.create_default_context(cafile=f"{state}/certificate.pem")
    time.sleep(2)  # the announcements, past the sampling period
    if post("/json/console", b"transmitter=1-1&take=1", cookie) != 200:
        sys.exit("FAIL the console could not take the transmitter over HTTPS")
    https_idle = moves(channel, cookie, count, 0)
    before = cpu_ns(process.pid)
    https_apart = moves(channel, cookie, count, 0.005)
    https_apart["node_cpu_us"] = (cpu_ns(process.pid) - before) / count / 1000
    process.kill()
    print(json.dumps({"idle": idle, "flood": flooded, "idle_apart": idle_apart,
                      "https_idle": https_idle, "https_apart": https_apart,
                      "flood_apart": flooded_apart, "first_load_ms": 1000 * drawn,
                      "first_load_bytes": sum(size for _, size in fetched),
                      "first_load_files": [name.rsplit("/", 1)[-1] or "/" for name, _ in fetched],
                      "updates_per_second": updates}))


if __name__ == "__main__":
    try:
        main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3]))
    finally:
        for started in node.STARTED:
            started.kill()
