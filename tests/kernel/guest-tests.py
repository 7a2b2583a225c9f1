#!/usr/bin/env python3
"""The program against a real kernel, inside the lane's guest (run-lane.sh): the transmitter is a
USB HID gadget on dummy_hcd, driven by the real usbhid and hidraw, its node made by udevd with the
package's rule. What the program writes arrives at /dev/hidg0, 3 bytes a report: hidraw drops the
report ID 0. Unbinding the gadget from its UDC is an unplug, binding it again a replug.

    guest-tests.py PROGRAM GADGET

No step waits on time: each waits for the bytes, the line or the exit it needs, and a guard fails
the test if that never comes. Times are reported, never asserted."""

import json
import os
import pwd
import select
import signal
import socket
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "network"))
import end_to_end as e2e  # noqa: E402

GUARD = e2e.GUARD_SECONDS
UDC = os.listdir("/sys/class/udc")[0]


class Gadget:
    """The device side of the transmitter: plugged in and out, and read report by report."""

    def __init__(self, path):
        self.path, self.fd = path, None

    def plug(self):
        with open(f"{self.path}/UDC", "w") as f:
            f.write(UDC)
        deadline = time.monotonic() + GUARD
        while not os.path.exists("/dev/hidraw0"):  # udevd made the node
            if time.monotonic() > deadline:
                sys.exit("FAIL no hidraw node after the plug")
            time.sleep(0.01)
        self.fd = os.open("/dev/hidg0", os.O_RDONLY | os.O_NONBLOCK)

    def unplug(self):
        os.close(self.fd)
        with open(f"{self.path}/UDC", "w") as f:
            f.write("\n")

    def expect(self, reports, what):
        """Each expected report, 4 bytes as the program writes them, arrives without its ID."""
        for i, report in enumerate(reports):
            if not select.select([self.fd], [], [], GUARD)[0]:
                sys.exit(f"FAIL {what}: report {i} never came")
            got = os.read(self.fd, 64)
            if got != report[1:]:
                sys.exit(f"FAIL {what}: report {i} is {got.hex(' ')}, not {report[1:].hex(' ')}")
        print(f"ok {what}")

    def quiet(self, what):
        try:
            stray = os.read(self.fd, 64)
        except BlockingIOError:
            stray = b""
        if stray:
            sys.exit(f"FAIL {what}: {stray.hex(' ')} arrived")


def reports(data):
    return [data[i:i + 4] for i in range(0, len(data), 4)]


ANNOUNCE = reports(e2e.ANNOUNCE_512)


def send_levels(levels, sequence, **source):
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    sender.sendto(e2e.e131(levels, sequence, **source), ("239.255.0.1", 5568))


def writer(process):
    """The writer's thread, if it is in write(2), system call 1 on x86-64: never the main
    thread, which writes its lines to stderr."""
    tasks = f"/proc/{process.pid}/task"
    return next((t for t in os.listdir(tasks) if t != str(process.pid) and
                 open(f"{tasks}/{t}/syscall").read().startswith("1 ")), None)


def writing(process):
    return writer(process) is not None


def the_writer(process):
    """The writer's thread, once it is in write(2): found in one look, so that a write that
    returns between two looks cannot leave it unknown."""
    found = []
    wait_for(lambda: found.append(writer(process)) or found[-1] is not None,
             "the writer never blocked")
    return found[-1]


def writes_done(process, thread):
    """The write(2) calls that the thread has finished (syscw of its /proc io)."""
    for line in open(f"/proc/{process.pid}/task/{thread}/io"):
        if line.startswith("syscw:"):
            return int(line.split()[1])
    return 0


def wait_for(condition, what):
    deadline = time.monotonic() + GUARD
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"FAIL {what}")


def stop(process):
    process.send_signal(signal.SIGTERM)
    e2e.expect_exit(process, 0)


def claim_levels_and_replug(gadget, program):
    """Claimed at start and at a replug; the levels from sACN arrive, and a replug gets every
    level that is not zero again."""
    node = e2e.start_node(program, "--sacn", "1")
    e2e.expect_line(node, "claimed the transmitter at /dev/hidraw0 (USB port 1-1)")
    gadget.expect(ANNOUNCE * 2, "announced at the claim and at the end of the pass")
    send_levels([255, 0, 7], 1)
    gadget.expect([e2e.level(1, 255), e2e.level(3, 7)], "the levels of an sACN frame")
    gadget.unplug()
    e2e.expect_line(node, "released the transmitter at /dev/hidraw0 (USB port 1-1), serial number 0001: "
                    "it was unplugged")
    gadget.plug()
    e2e.expect_line(node, "claimed the transmitter at")
    # Announced at the claim of the arrival, then every level that is not zero, and announced again
    # at the end of the pass.
    gadget.expect(ANNOUNCE + [e2e.level(1, 255), e2e.level(3, 7)] + ANNOUNCE,
                  "after a replug: announced, then every level that is not zero")
    return node


def hand_over(gadget, program, holder, rounds=20):
    """A second instance takes the transmitter when the first ends, every time."""
    times = []
    for _ in range(rounds):
        waiting = e2e.start_node(program, "--sacn", "1")
        e2e.expect_line(waiting, "Device is not found!")
        holder.send_signal(signal.SIGTERM)
        e2e.expect_exit(holder, 0)
        ended = time.monotonic()
        e2e.expect_line(waiting, "claimed the transmitter at /dev/hidraw0")
        times.append(time.monotonic() - ended)
        gadget.expect(ANNOUNCE, "the second instance announced")
        holder = waiting
    print(f"ok {rounds} hand-overs, each taken {1000 * min(times):.0f} to "
          f"{1000 * max(times):.0f} ms after the holder ended")
    return holder


def udev_rule(gadget, program):
    """As a user in plugdev the node opens for writing; outside it, it is refused and says so."""
    node = e2e.start_node(program, "--sacn", "1", user="nobody")
    e2e.expect_line(node, "Access to the transmitter at /dev/hidraw0 was refused")
    stop(node)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
    e2e.STARTED.append(e2e.subprocess.Popen(
        ["setpriv", "--reuid=nobody", "--regid=nogroup", "--groups=plugdev", program,
         "--headless", "--sacn", "1"], env=env, stderr=e2e.subprocess.PIPE, text=True))
    member = e2e.STARTED[-1]
    e2e.expect_line(member, "claimed the transmitter at /dev/hidraw0")
    gadget.expect(ANNOUNCE * 2, "a member of plugdev writes to the transmitter")
    stop(member)


def sigterm_while_blocked(gadget, program):
    """The device stops reading: the writer blocks in the kernel, and SIGTERM still ends the
    node with status 0, once the kernel lets the write go."""
    node = e2e.start_node(program, "--sacn", "1")
    e2e.expect_line(node, "claimed the transmitter at")
    gadget.expect(ANNOUNCE * 2, "announced")
    send_levels(list(range(1, 256)) * 2, 2)  # not read: the gadget holds four, then writes block
    wait_for(lambda: writing(node), "the writer never blocked")
    started = time.monotonic()
    stop(node)
    print(f"ok SIGTERM with a write blocked: ended with 0 after {time.monotonic() - started:.1f} s")
    while select.select([gadget.fd], [], [], 0)[0]:  # what the device takes now
        os.read(gadget.fd, 64)


def stall_beyond_the_timeout(gadget, program):
    """The device stops reading for longer than the kernel's 5 s timeout, then reads again: the
    node keeps taking the network meanwhile, and the newest level of every channel arrives, that
    of the report that timed out too (channel 5's: the gadget holds four)."""
    node = e2e.start_node(program, "--sacn", "1")
    e2e.expect_line(node, "claimed the transmitter at")
    gadget.expect(ANNOUNCE * 2, "announced")
    send_levels([1] * 512, 1)
    thread = the_writer(node)
    blocked, done = time.monotonic(), writes_done(node, thread)
    send_levels([0] * 512, 1, name=b"second", cid="5a1e0002000000000000000000000002")
    e2e.expect_line(node, "sACN source 'second' at 127.0.0.1 appeared")
    final = [1] * 256 + [2] * 256
    send_levels(final, 2)
    wait_for(lambda: writes_done(node, thread) > done, "the blocked write never returned")
    print(f"ok the node took the network while its write was blocked, which the kernel ended "
          f"after {time.monotonic() - blocked:.1f} s")
    levels, count = {}, 0
    deadline = time.monotonic() + GUARD
    while any(levels.get(channel) != final[channel] for channel in range(512)):
        if not select.select([gadget.fd], [], [], max(0.0, deadline - time.monotonic()))[0]:
            missing = [c + 1 for c in range(512) if levels.get(c) != final[c]]
            sys.exit(f"FAIL after the stall, channels {missing[:10]} lack their newest level")
        report = os.read(gadget.fd, 64)
        count += 1
        if report[0] & 0xFE == 0x08:
            levels[(report[0] & 1) << 8 | report[1]] = report[2]
    print(f"ok after the stall every channel's newest level arrived, in {count} reports")
    stop(node)


def flash_through_a_stall(gadget, program, rounds=4):
    """A channel flashes while the device stops reading for longer than the kernel's 5 s timeout,
    and comes back to the level whose write timed out: once the device reads again, it holds the
    level the flash ended on. Channels 1-4 fill the gadget's four places, so that channel 5's write
    is the one that blocks; channel 6 marks the end of each round."""
    node = e2e.start_node(program, "--sacn", "1")
    e2e.expect_line(node, "claimed the transmitter at")
    gadget.expect(ANNOUNCE * 2, "announced")
    thread, sequence, held, lost = None, 0, 0, []

    def send(*frame):
        nonlocal sequence
        sequence += 1
        send_levels(list(frame), sequence)

    for round_ in range(rounds):
        fill, final, flash = 10 + round_, 255 - held, held
        base = writes_done(node, thread) if thread else 4  # the announcements' writes
        send(fill, fill, fill, fill, final, round_)
        thread = thread or the_writer(node)
        # Channel 5's write blocks until the kernel's timeout, and the writer then sends it again,
        # blocking again while the device reads nothing: either is the stall. On a loaded machine
        # the first may time out before it is seen, so neither is waited for as a moment.
        wait_for(lambda: writes_done(node, thread) >= base + 4 and
                 (writing(node) or writes_done(node, thread) > base + 4),
                 "channel 5's write never blocked")
        send(fill, fill, fill, fill, flash, round_)
        send(fill, fill, fill, fill, final, round_)
        wait_for(lambda: writes_done(node, thread) > base + 4, "the blocked write never returned")
        send(fill, fill, fill, fill, final, round_ + 1)  # the round's end, behind the rest
        levels = {}
        while levels.get(6) != round_ + 1:
            if not select.select([gadget.fd], [], [], GUARD)[0]:
                sys.exit(f"FAIL round {round_}: the round's end never came")
            report = os.read(gadget.fd, 64)
            if report[0] & 0xFE == 0x08:
                levels[((report[0] & 1) << 8 | report[1]) + 1] = report[2]
        if levels.get(5, held) != final:
            lost.append(round_)
        held = final
    if lost:
        sys.exit(f"FAIL channel 5 ended at the wrong level in rounds {lost} of {rounds}")
    print(f"ok a flash through a stall past the timeout ended at its level, {rounds} of {rounds} "
          "rounds")
    stop(node)


def unplug_while_blocked(gadget, program):
    """Unplugged while a write blocks in the kernel: the write fails, the transmitter is released,
    and at the replug it is claimed again and gets every level that is not zero."""
    node = e2e.start_node(program, "--sacn", "1")
    e2e.expect_line(node, "claimed the transmitter at")
    gadget.expect(ANNOUNCE * 2, "announced")
    send_levels([3] * 512, 1)  # not read: the gadget holds four, then writes block
    wait_for(lambda: writing(node), "the writer never blocked")
    gadget.unplug()
    e2e.expect_line(node, "released the transmitter at /dev/hidraw0 (USB port 1-1), serial number 0001: "
                    "it was unplugged")
    gadget.plug()
    e2e.expect_line(node, "claimed the transmitter at")
    gadget.expect(ANNOUNCE + [e2e.level(c, 3) for c in range(1, 513)] + ANNOUNCE,
                  "replugged after an unplug under a blocked write: every level again")
    stop(node)


def service(path):
    """Under systemd as PID 1, the packaged unit enabled with its hardening: the node claims the
    gadget bound at boot and takes levels from sACN."""
    gadget = Gadget(path)
    gadget.fd = os.open("/dev/hidg0", os.O_RDONLY | os.O_NONBLOCK)
    gadget.expect(ANNOUNCE, "the service announced to the transmitter")
    shown = e2e.subprocess.run(
        ["systemctl", "show", "usb-transmitter", "-p", "ActiveState", "-p", "User", "-p",
         "DevicePolicy", "-p", "StatusText"], capture_output=True, text=True).stdout
    print("ok " + "; ".join(shown.split("\n")).strip("; "))
    for expected in ("ActiveState=active", "User=usb-transmitter", "DevicePolicy=closed",
                     "StatusText=driving the transmitter at /dev/hidraw0"):
        if expected not in shown:
            sys.exit(f"FAIL the service: no {expected}")
    while select.select([gadget.fd], [], [], 0.5)[0]:  # the end of the pass announces again
        os.read(gadget.fd, 64)
    send_levels([9, 0, 4], 1)
    gadget.expect([e2e.level(1, 9), e2e.level(3, 4)], "the service's levels from sACN")
    # The page on loopback, as the shipped file asks, its token in the state folder alone.
    page = json.load(urllib.request.urlopen("http://127.0.0.1:8512/json/status", timeout=GUARD))
    states = [(t["port"], t["state"]) for t in page["transmitters"]]
    if states != [("1-1", "driving")]:
        sys.exit(f"FAIL the service's page shows {states}")
    token = os.stat("/var/lib/usb-transmitter/token")
    if token.st_mode & 0o777 != 0o600 or pwd.getpwuid(token.st_uid).pw_name != "usb-transmitter":
        sys.exit("FAIL the token is not the service user's alone")
    print(f"ok the service's page shows {states}; its token is the service user's alone")


def service_empty(path):
    """The packaged unit with the file's OPTIONS empty: a usage error, not retried, and the
    status says where the options go."""
    wait_for(lambda: "ActiveState=failed" in systemctl_show("ActiveState"),
             "the service never failed")
    shown = systemctl_show("NRestarts", "ExecMainStatus", "StatusText")
    print("ok " + "; ".join(shown.split("\n")).strip("; "))
    for expected in ("NRestarts=0", "ExecMainStatus=2",
                     "StatusText=stopped: the options are wrong or missing; set OPTIONS in "
                     "/etc/default/usb-transmitter"):
        if expected not in shown:
            sys.exit(f"FAIL the service with empty options: no {expected}")


def systemctl_show(*properties):
    command = ["systemctl", "show", "usb-transmitter"] + [a for p in properties for a in ("-p", p)]
    return e2e.subprocess.run(command, capture_output=True, text=True).stdout


def main(program, path):
    gadget = Gadget(path)
    gadget.plug()
    try:
        node = claim_levels_and_replug(gadget, program)
        node = hand_over(gadget, program, node)
        stop(node)
        gadget.quiet("nothing after the last instance ended")
        udev_rule(gadget, program)
        stall_beyond_the_timeout(gadget, program)
        flash_through_a_stall(gadget, program)
        unplug_while_blocked(gadget, program)
        sigterm_while_blocked(gadget, program)
    finally:
        for process in e2e.STARTED:
            if process.poll() is None:
                process.kill()
                process.wait()
    print("all kernel tests passed")


if __name__ == "__main__":
    if sys.argv[1] == "--service":
        service(sys.argv[2])
    elif sys.argv[1] == "--service-empty":
        service_empty(sys.argv[2])
    else:
        main(sys.argv[1], sys.argv[2])
