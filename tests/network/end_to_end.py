#!/usr/bin/env python3
"""The program as a user runs it, fed by a real sender over loopback, with a transmitter whose node
/dev/hidraw0 in a fake sysfs is a pseudo-terminal in raw mode that the test reads. Runs inside a private network and mount namespace:

    unshare -mn python3 end_to_end.py PROGRAM sacn|artnet-ola

Every datagram stays on 127.0.0.0/8. No step waits on time: each waits for the bytes, the line or
the exit it needs, and a guard fails the test if that never comes."""

import grp
import os
import pwd
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

GUARD_SECONDS = int(os.environ.get("GUARD_SECONDS", "60"))
TRANSMITTER_DESCRIPTOR = bytes([0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00,
                                0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x03, 0x91, 0x02, 0xC0])


def run(*command):
    subprocess.run(command, check=True)


TERMINALS = []  # the test's own open of each node, so that it stays up between the program's
SPARE = []  # pseudo-terminals opened before /dev was replaced, for transmitters plugged in later


def fake_transmitters(count, spare=0):
    """A sysfs with `count` transmitters on USB ports 1-1, 1-2, ..., and a /dev that holds null
    and their nodes, hidraw0, hidraw1, ...: character devices numbered in sysfs as they are, each
    a pseudo-terminal bound over the entry. Returns the other sides, opened for reading. `spare`
    more can be plugged in later (plug_transmitter)."""
    keep = tempfile.mkdtemp()
    run("mount", "--make-rprivate", "/")
    terminals = []
    for _ in range(count + spare):
        master, slave = os.openpty()
        tty.setraw(slave)  # the bytes as written
        os.set_blocking(master, False)
        terminals.append((master, slave))
        TERMINALS.append(slave)
    run("mount", "-t", "tmpfs", "tmpfs", "/sys")
    os.makedirs("/sys/class/hidraw")
    open(f"{keep}/null", "w").close()
    run("mount", "--bind", "/dev/null", f"{keep}/null")
    run("mount", "-t", "tmpfs", "tmpfs", "/dev")
    open("/dev/null", "w").close()
    run("mount", "--bind", f"{keep}/null", "/dev/null")
    SPARE.extend(terminals[count:])
    return [plug(n, *terminal) for n, terminal in enumerate(terminals[:count])]


def plug(n, master, slave):
    name, port = f"hidraw{n}", f"1-{n + 1}"
    hid = f"/sys/devices/pci0000:00/usb1/{port}/{port}:1.0/0003:04B4:F23F.000{n + 1}"
    os.makedirs(f"{hid}/hidraw/{name}")
    os.symlink(f"../../../0003:04B4:F23F.000{n + 1}", f"{hid}/hidraw/{name}/device")
    with open(f"{hid}/uevent", "w") as f:
        f.write("DRIVER=hid-generic\nHID_ID=0003:000004B4:0000F23F\nHID_NAME=transmitter\n"
                f"HID_PHYS=usb-0000:00:01.2-{n + 1}/input0\nHID_UNIQ=TX{n + 1:04}\n")
    with open(f"{hid}/report_descriptor", "wb") as f:
        f.write(TRANSMITTER_DESCRIPTOR)
    number = os.fstat(slave).st_rdev
    with open(f"{hid}/hidraw/{name}/dev", "w") as f:
        f.write(f"{os.major(number)}:{os.minor(number)}\n")
    open(f"/dev/{name}", "w").close()
    run("mount", "--bind", f"/proc/{os.getpid()}/fd/{slave}", f"/dev/{name}")
    os.chmod(f"/dev/{name}", 0o600)
    # Listed last, as the kernel lists a device once it is whole.
    os.symlink(os.path.relpath(f"{hid}/hidraw/{name}", "/sys/class/hidraw"),
               f"/sys/class/hidraw/{name}")
    return master


def plug_transmitter(n):
    """Plugs in a transmitter as hidrawN, from the spares; returns the node's other side."""
    return plug(n, *SPARE.pop(0))


def murmur2(key):
    """MurmurHash2 with seed 0, as libudev hashes a subsystem for its monitors' socket filter."""
    m, h = 0x5BD1E995, len(key)
    whole = len(key) - len(key) % 4
    for i in range(0, whole, 4):
        k = int.from_bytes(key[i:i + 4], "little") * m & 0xFFFFFFFF
        k = (k ^ k >> 24) * m & 0xFFFFFFFF
        h = (h * m & 0xFFFFFFFF) ^ k
    rest = key[whole:]
    for i in reversed(range(len(rest))):
        h ^= rest[i] << 8 * i
    if rest:
        h = h * m & 0xFFFFFFFF
    h = (h ^ h >> 13) * m & 0xFFFFFFFF
    return h ^ h >> 15


def announce_to_udev_monitors(properties):
    """Sends a device event as udevd sends one to its listeners: on the uevent netlink family's
    group 2, behind libudev's monitor header. Needs root, as udevd's own events do."""
    body = b"".join(f"{k}={v}".encode() + b"\0" for k, v in properties.items())
    header_size = 40
    header = (b"libudev\0" + struct.pack(">I", 0xFEEDCAFE) +
              struct.pack("<III", header_size, header_size, len(body)) +
              struct.pack(">IIII", murmur2(properties["SUBSYSTEM"].encode()), 0, 0, 0))
    with socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 15) as uevents:  # KOBJECT_UEVENT
        uevents.bind((0, 0))
        uevents.sendto(header + body, (0, 2))


def fake_transmitter():
    return fake_transmitters(1)[0]


def read_exactly(fd, count):
    data = b""
    while len(data) < count:
        ready, _, _ = select.select([fd], [], [], GUARD_SECONDS)
        if not ready:
            break
        chunk = os.read(fd, count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def expect_reports(fd, expected, what):
    got = read_exactly(fd, len(expected))
    if got != expected:
        sys.exit(f"FAIL {what}: expected {expected.hex(' ')}, got {got.hex(' ')}")
    print(f"ok {what}: {got.hex(' ')}")


def level(channel, value):
    index = channel - 1
    return bytes([0x00, 0x08 | index >> 8, index & 0xFF, value])


def announce(packet_size):
    """EnableTransmission, then SetPacketSize with the size less one as a 9-bit operand."""
    operand = packet_size - 1
    return bytes([0x00, 0x04, 0x00, 0x00, 0x00, 0x10 | operand >> 8, operand & 0xFF, 0x00])


ANNOUNCE = announce(24)
ANNOUNCE_512 = announce(512)


STARTED = []  # ended when the case ends, however it ends


def start_program(program, *options, stderr=None):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=tempfile.mkdtemp())
    STARTED.append(subprocess.Popen([program, *options], env=env, stderr=stderr, text=True))
    return STARTED[-1]


def e131(slots, sequence, universe=1, priority=100, options=0, vector=0x00000002,
         name=b"test sender", cid="5a1e0001000000000000000000000001", start_code=0):
    """An E1.31 data packet as ANSI E1.31-2018 tables 4-1 to 4-3 lay it out; START code 0xDD
    carries a priority for each slot (ETC's per-address priority)."""
    total = 126 + len(slots)
    cid = bytes.fromhex(cid)
    return (struct.pack(">HH", 0x0010, 0x0000) + b"ASC-E1.17\0\0\0" +
            struct.pack(">HI", 0x7000 | (total - 16), 0x00000004) + cid +
            struct.pack(">HI", 0x7000 | (total - 38), vector) + name.ljust(64, b"\0") +
            struct.pack(">BHBBH", priority, 0, sequence, options, universe) +
            struct.pack(">HBBHHH", 0x7000 | (total - 115), 0x02, 0xA1, 0x0000, 0x0001,
                        len(slots) + 1) + bytes([start_code]) + bytes(slots))


def loopback_sender():
    """A socket that sends sACN's multicast out of the loopback interface."""
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    return sender


def sacn(program):
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    node = fake_transmitter()
    window = start_program(program, "--sacn", "1", stderr=subprocess.PIPE)
    try:
        expect_reports(node, ANNOUNCE_512 * 2, "announced at the claim and at the end of the pass")
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
        sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        group = ("239.255.0.1", 5568)

        sender.sendto(e131([255, 0, 7], 1), group)
        expect_reports(node, level(1, 255) + level(3, 7), "multicast frame: changed channels only")
        # The window says who sends, as the node does.
        expect_line(window, "sACN source 'test sender' at 127.0.0.1 appeared.")
        sender.sendto(e131([255, 9, 7], 2), ("127.0.0.1", 5568))
        expect_reports(node, level(2, 9), "unicast frame")
        sender.sendto(e131([0, 0, 0], 3, universe=2), group)          # another universe
        sender.sendto(e131([0, 0, 0], 3, vector=0x00000001), group)   # malformed
        sender.sendto(e131([0, 0, 0], 2), group)                      # repeated sequence
        sender.sendto(e131([0, 0, 0], 3, options=0x80), group)        # preview
        sender.sendto(e131([255, 9, 7, 1], 3), group)
        expect_reports(node, level(4, 1), "dropped packets changed nothing")
        sender.sendto(e131([], 4, options=0x40), group)  # the source ends its stream
        expect_line(window, "sACN source 'test sender' at 127.0.0.1 lost.")
        sender.sendto(e131([1, 9, 7, 1], 1, priority=50), group)  # a new source, after the end
        expect_reports(node, level(1, 1), "the next source takes over after Stream_Terminated")
    finally:
        window.kill()
        window.wait()


def port_in_use(program):
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # no SO_REUSEADDR: it will not share
    holder.bind(("0.0.0.0", 5568))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=tempfile.mkdtemp())
    result = subprocess.run([program, "--sacn", "1"], env=env, capture_output=True, text=True,
                            timeout=GUARD_SECONDS)
    lines = result.stderr.splitlines()
    if (result.returncode == 0 or len(lines) != 1 or "5568" not in lines[0]
            or "Address already in use" not in lines[0]):
        sys.exit(f"FAIL port in use: status {result.returncode}, stderr {result.stderr!r}")
    print(f"ok port in use: status {result.returncode}: {lines[0]}")


def bind_beside_lighting_software(program):
    # Lighting software on the same machine holds the port on every address.
    software = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    software.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    software.bind(("0.0.0.0", 5568))
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    node = fake_transmitter()
    window = start_program(program, "--sacn", "7", "--bind", "127.0.0.2")
    try:
        expect_reports(node, ANNOUNCE_512 * 2, "announced")
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.sendto(e131([1, 2], 1, universe=7), ("127.0.0.2", 5568))
        expect_reports(node, level(1, 1) + level(2, 2), "unicast to the second loopback address")
        sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
        sender.sendto(e131([1, 3], 2, universe=7), ("239.255.0.7", 5568))
        expect_reports(node, level(2, 3), "multicast on loopback")
    finally:
        window.kill()
        window.wait()


def window_packet_size(program):
    """The window fed from the network tells the transmitter to send the whole universe, or the
    size the command line asks for."""
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    node = fake_transmitter()
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for options, size in ((["--sacn", "1"], 512), (["--sacn", "1", "--packet-size", "100"], 100)):
        window = start_program(program, *options)
        try:
            expect_reports(node, announce(size) * 2, f"{' '.join(options)}: packet size {size}")
            slots = [0] * 299 + [77]
            sender.sendto(e131(slots, 1), ("127.0.0.1", 5568))
            expect_reports(node, level(300, 77), "a level for channel 300 from the network")
        finally:
            window.kill()
            window.wait()


def start_node(program, *options, user=None):
    """The headless node, with no display at all; its stderr is read line by line."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    as_user = ["setpriv", f"--reuid={user}", "--regid=nogroup", "--clear-groups"] if user else []
    STARTED.append(subprocess.Popen([*as_user, program, "--headless", *options], env=env,
                                    stderr=subprocess.PIPE, text=True))
    return STARTED[-1]


def expect_line(process, text):
    # A line at a time from the descriptor, so that select() sees all that waits.
    fd = process.stderr.fileno()
    line = b""
    while select.select([fd], [], [], GUARD_SECONDS)[0]:
        byte = os.read(fd, 1)
        if not byte:
            break
        if byte != b"\n":
            line += byte
            continue
        if text in line.decode():
            print(f"ok stderr: {line.decode()}")
            return line.decode()
        line = b""
    sys.exit(f"FAIL no line with {text!r} on stderr")


def expect_exit(process, status):
    got = process.wait(timeout=GUARD_SECONDS)
    if got != status:
        # What it said last, a sanitizer's report among it, unless a case reads it itself.
        said = process.stderr.read()[-4000:] if process.stderr and not process.stderr.closed else ""
        sys.exit(f"FAIL exit status {got}, expected {status}; it said last:\n{said}")
    print(f"ok exit status {got}")


def headless(program):
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    node = fake_transmitter()
    process = start_node(program, "--sacn", "1")
    expect_line(process, "listening to sACN 1")
    expect_line(process, "claimed the transmitter at /dev/hidraw0 (USB port 1-1)")
    expect_reports(node, ANNOUNCE_512 * 2, "announced with packet size 512, twice")
    sender = loopback_sender()
    sender.sendto(e131([9, 0, 255], 1), ("239.255.0.1", 5568))
    expect_line(process, "sACN source 'test sender' at 127.0.0.1 appeared")
    expect_reports(node, level(1, 9) + level(3, 255), "received levels")
    # A name is the sender's: it reaches the log without its control characters.
    sender.sendto(e131([9], 1, name=b"Console\x1b[2J\nA", cid="5a1e" + "00" * 14),
                  ("127.0.0.1", 5568))
    expect_line(process, "sACN source 'Console?[2J?A' at 127.0.0.1 appeared")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def two_transmitters(program):
    first, second = fake_transmitters(2)
    a = start_node(program, "--sacn", "1")
    # Announced at the claim, at the second transmitter's arrival, and at the end of the pass.
    expect_reports(first, ANNOUNCE_512 * 3, "the first node takes the first transmitter")
    b = start_node(program, "--sacn", "1", "--packet-size", "24")
    expect_reports(second, ANNOUNCE * 2, "the second node takes the other one")
    expect_line(b, "claimed the transmitter at /dev/hidraw1 (USB port 1-2)")
    stray = read_exactly_nonblocking(first)
    if stray:
        sys.exit(f"FAIL the second node wrote to the first one's transmitter: {stray.hex(' ')}")
    for process in (a, b):
        process.send_signal(signal.SIGINT)
        expect_exit(process, 0)


def read_exactly_nonblocking(fd):
    try:
        return os.read(fd, 4096)
    except BlockingIOError:
        return b""


def one_transmitter(program):
    node = fake_transmitter()
    a = start_node(program, "--sacn", "1", "--device", "1-1")
    expect_reports(node, ANNOUNCE_512 * 2, "the first node takes the transmitter")
    b = start_node(program, "--artnet", "0", "--device", "hidraw0")
    expect_line(b, "Device is not found!")
    stray = read_exactly_nonblocking(node)
    if stray:
        sys.exit(f"FAIL the second node wrote to the first one's transmitter: {stray.hex(' ')}")
    a.send_signal(signal.SIGTERM)
    expect_exit(a, 0)
    expect_line(b, "claimed the transmitter at /dev/hidraw0")
    expect_reports(node, ANNOUNCE_512, "the second node takes it once the first is gone")
    b.send_signal(signal.SIGTERM)
    expect_exit(b, 0)


def sigterm_while_blocked(program):
    node = fake_transmitter()
    process = start_node(program, "--sacn", "1")
    expect_reports(node, ANNOUNCE_512 * 2, "announced")
    termios.tcflow(TERMINALS[0], termios.TCOOFF)  # output stopped: the next report blocks
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.sendto(e131([7] * 512, 1), ("127.0.0.1", 5568))
    blocked = f"/proc/{process.pid}/task"
    deadline = time.monotonic() + GUARD_SECONDS
    # A thread of the program in write(2), which is system call 1 on x86-64.
    while not any(open(f"{blocked}/{t}/syscall").read().startswith("1 ")
                  for t in os.listdir(blocked)):
        if time.monotonic() > deadline:
            sys.exit("FAIL the writer never blocked")
    print("ok the writer is blocked in write(2)")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def access_refused(program):
    node = fake_transmitter()  # root's, mode 0600
    process = start_node(program, "--sacn", "1", user="nobody")
    expect_line(process, "Access to the transmitter at /dev/hidraw0 was refused, so nothing "
                "reaches it. Install the udev rule of the usb-transmitter package, then run "
                "\"sudo udevadm trigger --subsystem-match=hidraw\" or plug the transmitter in "
                "again.")
    expect_reports_once_granted(node)
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def access_remedies(program):
    """The advice fits why the node is refused: no rule; a node made before the rule; a user
    outside plugdev and the local session."""
    fake_transmitter()
    run("mount", "-t", "tmpfs", "tmpfs", "/usr/lib/udev/rules.d")  # this namespace's only
    cases = (
        (None, "root", "Install the udev rule of the usb-transmitter package"),
        ("70-usb-transmitter.rules", "root", "The transmitter was plugged in before its udev rule "
         "was installed: run \"sudo udevadm trigger --subsystem-match=hidraw\""),
        ("70-usb-transmitter.rules", "plugdev", "this user is neither (ssh, a container or a "
         "service is not a local session): run \"sudo adduser nobody plugdev\""),
    )
    for rule, group, advice in cases:
        if rule:
            open(f"/usr/lib/udev/rules.d/{rule}", "w").close()
        os.chown("/dev/hidraw0", 0, grp.getgrnam(group).gr_gid)
        os.chmod("/dev/hidraw0", 0o660)
        process = start_node(program, "--sacn", "1", user="nobody")
        expect_line(process, advice)
        process.send_signal(signal.SIGTERM)
        expect_exit(process, 0)


def device_names(program):
    """--list-devices names each transmitter as --device takes it: by USB port, node and serial
    number, and --device takes each of those."""
    nodes = fake_transmitters(3)
    holder = start_node(program, "--sacn", "1", "--device", "1-3")
    expect_reports(nodes[2], ANNOUNCE_512 * 2, "a node holds the third transmitter")
    listed = subprocess.run([program, "--list-devices"], capture_output=True, text=True,
                            timeout=GUARD_SECONDS)
    expected = ("USB port 1-1, /dev/hidraw0, serial number TX0001\n"
                "USB port 1-2, /dev/hidraw1, serial number TX0002\n"
                "USB port 1-3, /dev/hidraw2, serial number TX0003, held by another instance\n")
    if listed.returncode != 0 or listed.stdout != expected:
        sys.exit(f"FAIL --list-devices: status {listed.returncode}, {listed.stdout!r}")
    print(f"ok --list-devices:\n{listed.stdout}", end="")
    for name, n in (("1-2", 1), ("/dev/hidraw1", 1), ("hidraw0", 0), ("TX0002", 1),
                    ("TX0001", 0)):
        process = start_node(program, "--sacn", "1", "--device", name)
        expect_line(process, f"claimed the transmitter at /dev/hidraw{n} (USB port 1-{n + 1})")
        expect_reports(nodes[n], ANNOUNCE_512 * 2, f"--device {name} takes hidraw{n}")
        process.send_signal(signal.SIGTERM)
        expect_exit(process, 0)
        # A pass that another instance's claim or release brought announces again, and SIGTERM may
        # come between its two reports: what the ended process left is not the next one's.
        read_exactly_nonblocking(nodes[n])
    holder.send_signal(signal.SIGTERM)
    expect_exit(holder, 0)


def service_notify(program):
    """Under systemd (Type=notify) the node says when it is ready and what it is doing."""
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    path = os.path.join(tempfile.mkdtemp(), "notify")
    manager.bind(path)
    node = fake_transmitter()
    os.environ["NOTIFY_SOCKET"] = path
    process = start_node(program, "--sacn", "1")
    del os.environ["NOTIFY_SOCKET"]

    def expect_notification(expected, what):
        if not select.select([manager], [], [], GUARD_SECONDS)[0]:
            sys.exit(f"FAIL no notification: {what}")
        got = manager.recv(4096).decode()
        if got != expected:
            sys.exit(f"FAIL {what}: expected {expected!r}, got {got!r}")
        print(f"ok {what}: {got!r}")
    expect_notification("READY=1\nSTATUS=waiting for a transmitter; listening to sACN 1, 0 "
                        "sources live", "ready once it listens")
    expect_notification("STATUS=driving the transmitter at /dev/hidraw0 (USB port 1-1); "
                        "listening to sACN 1, 0 sources live", "the transmitter held")
    expect_reports(node, ANNOUNCE_512 * 2, "announced")
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.sendto(e131([1], 1), ("127.0.0.1", 5568))
    expect_notification("STATUS=driving the transmitter at /dev/hidraw0 (USB port 1-1); "
                        "listening to sACN 1, 1 source live", "a source live")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def watchdog(program):
    """Asked for a watchdog (WATCHDOG_USEC), the node tells systemd from its loop that it runs,
    twice an interval. Asked for another process's (WATCHDOG_PID), it tells nothing."""
    fake_transmitter()

    def run_with(**environment):
        manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        path = os.path.join(tempfile.mkdtemp(), "notify")
        manager.bind(path)
        os.environ.update(NOTIFY_SOCKET=path, **environment)
        process = start_node(program, "--sacn", "1")
        for key in ("NOTIFY_SOCKET", *environment):
            del os.environ[key]
        return manager, process

    manager, process = run_with(WATCHDOG_USEC="200000")
    told = 0
    while told < 3:
        if not select.select([manager], [], [], GUARD_SECONDS)[0]:
            sys.exit("FAIL no WATCHDOG=1")
        told += manager.recv(4096) == b"WATCHDOG=1"
    print("ok WATCHDOG=1, three times")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)

    # Every millisecond, were it asked: the node's life from READY to its end is longer.
    manager, process = run_with(WATCHDOG_USEC="2000", WATCHDOG_PID="1")
    if not select.select([manager], [], [], GUARD_SECONDS)[0]:
        sys.exit("FAIL not ready")
    told = [manager.recv(4096)]
    expect_line(process, "listening to sACN 1")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)
    while select.select([manager], [], [], 0)[0]:
        told.append(manager.recv(4096))
    if not told[0].startswith(b"READY=1") or b"WATCHDOG=1" in told:
        sys.exit(f"FAIL another process's watchdog: {told}")
    print("ok another process's watchdog is not answered")


def access_refused_window(program):
    """The window, run by a user who may not write the node, on a display of its own."""
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-ac", "-nolisten", "tcp",
                             "-screen", "0", "800x600x24"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    STARTED.append(xvfb)
    display = ":" + xvfb.stdout.readline().decode().strip()  # once it takes connections
    node = fake_transmitter()  # root's, mode 0600
    runtime = tempfile.mkdtemp()
    os.chown(runtime, pwd.getpwnam("nobody").pw_uid, -1)
    env = {"PATH": os.environ["PATH"], "DISPLAY": display, "XDG_RUNTIME_DIR": runtime}
    STARTED.append(subprocess.Popen(
        ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", program, "--sacn", "1"],
        env=env, stderr=subprocess.PIPE, text=True))
    expect_line(STARTED[-1], "Access to the transmitter at /dev/hidraw0 was refused")

    def the_box():
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env={**env, "DISPLAY": display},
                              capture_output=True, text=True).stdout
        return [line for line in tree.splitlines()
                if '"USB transmitter":' in line and " 569x216+" not in line]
    deadline = time.monotonic() + GUARD_SECONDS
    while not the_box():
        if time.monotonic() > deadline:
            sys.exit("FAIL the window showed no box")
    print(f"ok the window shows a box beside it: {the_box()[0].strip()}")
    expect_reports_once_granted(node)  # the box waits for the operator; the levels do not


def expect_reports_once_granted(node):
    os.chmod("/dev/hidraw0", 0o666)  # as the udev rule would
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.sendto(e131([5, 6], 1), ("127.0.0.1", 5568))
    # The first write after the chmod opens the node: the start-up pass's announcements that had
    # not gone out yet (the pass's arrival and its end each announce), then the frame's levels.
    got = read_exactly(node, 8)
    for _ in range(2):
        if got not in (ANNOUNCE, ANNOUNCE_512):
            break
        print(f"ok an announcement of the start-up pass reached the node: {got.hex(' ')}")
        got = read_exactly(node, 8)
    if got != level(1, 5) + level(2, 6):
        sys.exit(f"FAIL reports flow once access is granted: got {got.hex(' ')}")
    print(f"ok reports flow once access is granted: {got.hex(' ')}")


OLA_PLUGINS = ["artnet", "e131", "dummy", "espnet", "kinet", "opendmx", "pathport", "sandnet",
               "shownet", "stageprofi", "uartdmx", "renard", "spi", "gpio", "karate", "milinst",
               "nanoleaf", "openpixelcontrol", "osc", "dmx4linux", "ftdidmx", "usbdmx", "usbpro",
               "usbserial"]


def ola_config(plugin, settings):
    """A configuration folder for olad with one plugin enabled, with these settings, and no
    other: olad probes no device of this computer."""
    config = tempfile.mkdtemp()
    for name in OLA_PLUGINS:
        with open(f"{config}/ola-{name}.conf", "w") as f:
            f.write("enabled = true\n" + settings if name == plugin else "enabled = false\n")
    run("chown", "-R", "olad", config)
    return config


def artnet_ola(program):
    # OLA's Art-Net needs an interface that is not loopback: a bridge without ports, on 127/8.
    run("ip", "link", "add", "olabr", "type", "bridge")
    run("ip", "addr", "add", "127.0.0.2/8", "brd", "+", "dev", "olabr")
    run("ip", "link", "set", "olabr", "up")
    node = fake_transmitter()
    config = ola_config("artnet", "ip = 127.0.0.2\nalways_broadcast = true\n"
                        "use_limited_broadcast = false\noutput_ports = 1\nnet = 0\nsubnet = 0\n")
    # olad refuses root: it runs as its own user, as the package sets it up.
    olad = subprocess.Popen(["runuser", "-u", "olad", "--", "olad", "--config-dir", config,
                             "--no-http", "--no-register-with-dns-sd", "-l", "3"], stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    window = start_program(program, "--artnet", "1")
    try:
        expect_reports(node, ANNOUNCE_512 * 2, "announced at the claim and at the end of the pass")
        for line in olad.stderr:
            if "Started ArtNet" in line:
                break
        else:
            sys.exit("FAIL olad did not start its Art-Net plugin")
        # olad must never block on a full pipe: its log is read on to the end.
        threading.Thread(target=lambda: [None for _ in olad.stderr], daemon=True).start()
        run("ola_patch", "--device", "1", "--port", "0", "--universe", "1")
        run("ola_set_dmx", "--universe", "1", "--dmx", "10,20,30")
        expect_reports(node, level(1, 10) + level(2, 20) + level(3, 30), "OLA's ArtDmx")
        run("ola_set_dmx", "--universe", "1", "--dmx", "10,21,30")
        expect_reports(node, level(2, 21), "OLA's next ArtDmx: the changed channel only")
    finally:
        window.kill()
        window.wait()
        os.killpg(olad.pid, signal.SIGTERM)
        olad.wait()


PEER_SEND = """
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("192.0.2.2"))
s.sendto(bytes.fromhex(sys.argv[2]), (sys.argv[1], 5568))
"""


def peer_host():
    """A second host: a namespace of its own joined to this one by a veth pair, veth1 there at
    192.0.2.2/24 and veth0 here, which has no address and is down until the case gives it one.
    Its name lives in this case's own /run/netns, so that cases running side by side never meet."""
    os.makedirs("/run/netns", exist_ok=True)
    run("mount", "-t", "tmpfs", "tmpfs", "/run/netns")
    run("ip", "netns", "add", "peer")
    run("ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", "peer")
    run("ip", "-n", "peer", "addr", "add", "192.0.2.2/24", "dev", "veth1")
    run("ip", "-n", "peer", "link", "set", "veth1", "up")
    run("ip", "-n", "peer", "route", "add", "239.255.0.0/16", "dev", "veth1")


def address_veth0():
    """The interface gets its address and comes up, as DHCP would bring it, after the start."""
    run("ip", "addr", "add", "192.0.2.1/24", "dev", "veth0")
    run("ip", "link", "set", "veth0", "up")


def send_from_peer(packet, to):
    run("ip", "netns", "exec", "peer", "python3", "-c", PEER_SEND, to, packet.hex())


def interface_later(program):
    """The group is joined on an interface that gets its address after the start."""
    node = fake_transmitter()
    process = start_node(program, "--sacn", "1")
    expect_reports(node, ANNOUNCE_512 * 2, "announced, with only loopback up")
    peer_host()
    address_veth0()
    expect_line(process, "joined the sACN group on veth0 (192.0.2.1)")
    send_from_peer(e131([40, 41], 1), "239.255.0.1")
    expect_reports(node, level(1, 40) + level(2, 41), "multicast from the other host")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def bind_later(program):
    """--bind to an interface that does not exist yet waits for it, then listens there."""
    node = fake_transmitter()
    process = start_node(program, "--sacn", "1", "--bind", "veth0")
    expect_line(process, "waiting for veth0")
    expect_reports(node, ANNOUNCE_512 * 2, "announced while waiting for the interface")
    peer_host()
    address_veth0()
    expect_line(process, "listening at veth0 (192.0.2.1)")
    send_from_peer(e131([50], 1), "239.255.0.1")
    expect_reports(node, level(1, 50), "multicast on the bound interface")
    send_from_peer(e131([50, 51], 2), "192.0.2.1")
    expect_reports(node, level(2, 51), "unicast to its address")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


PEER_POLL = """
import select, socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(("192.0.2.2", 6454))
s.sendto(b"Art-Net\\0\\x00\\x20\\x00\\x0e\\x00\\x00", ("192.0.2.255", 6454))
while select.select([s], [], [], float(sys.argv[1]))[0]:
    reply, sender = s.recvfrom(1024)
    if reply[8:10] == b"\\x00\\x21":  # OpPollReply; the poll itself may come back too
        print(sender[0], reply[10:14].hex(), reply[207:211].hex())
        break
"""


def broadcast_poll(program):
    """An ArtPoll broadcast to the subnet is answered with this node's own address."""
    fake_transmitter()
    process = start_node(program, "--artnet", "0")
    expect_line(process, "listening to Art-Net 0 (0.0.0)")
    peer_host()
    address_veth0()
    answer = subprocess.run(["ip", "netns", "exec", "peer", "python3", "-c", PEER_POLL,
                             str(GUARD_SECONDS)], capture_output=True, text=True, check=True)
    # From 192.0.2.1, naming IP and BindIp 192.0.2.1 (c0000201), not the broadcast address.
    if answer.stdout.split() != ["192.0.2.1", "c0000201", "c0000201"]:
        sys.exit(f"FAIL the reply to a broadcast poll: {answer.stdout!r}")
    print(f"ok the reply to a broadcast poll names the node's address: {answer.stdout.strip()}")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def art_dmx(slots, sequence, port_address):
    """An ArtDmx packet as the Art-Net 4 standard lays it out."""
    return (b"Art-Net\0" + struct.pack("<H", 0x5000) + struct.pack(">H", 14) +
            bytes([sequence, 0, port_address & 0xFF, port_address >> 8]) +
            struct.pack(">H", len(slots)) + bytes(slots))


def patches(program):
    """One node drives two transmitters, each from its own sACN universe (multicast) and Art-Net
    Port-Address (unicast); each gets exactly its own levels, and a poll is answered with both."""
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    first, second = fake_transmitters(2)
    # Port-Address 17 as consoles show it: Net 0, Sub-Net 1, Universe 1.
    process = start_node(program, "--patch", "1-2=sacn:2,artnet:0.1.1", "--patch",
                         "1-1=sacn:1,artnet:16")
    expect_line(process, "listening to sACN 2, Art-Net 17 (0.1.1) for 1-2; "
                "sACN 1, Art-Net 16 (0.1.0) for 1-1")
    # Announced at each arrival after its own claim, and at the end of the pass.
    expect_reports(first, ANNOUNCE_512 * 3, "the first transmitter announced")
    expect_reports(second, ANNOUNCE_512 * 2, "the second transmitter announced")

    sender = loopback_sender()
    sender.sendto(e131([11, 12], 1, universe=1), ("239.255.0.1", 5568))
    sender.sendto(e131([21, 0, 23], 1, universe=2), ("239.255.0.2", 5568))
    expect_reports(first, level(1, 11) + level(2, 12), "universe 1 reaches the first only")
    expect_reports(second, level(1, 21) + level(3, 23), "universe 2 reaches the second only")
    sender.sendto(art_dmx([0, 0, 0, 99], 1, 16), ("127.0.0.1", 6454))
    sender.sendto(art_dmx([0, 98], 1, 17), ("127.0.0.1", 6454))
    expect_reports(first, level(4, 99), "Port-Address 16 by unicast reaches the first only")
    expect_reports(second, level(2, 98), "Port-Address 17 by unicast reaches the second only")
    for node in (first, second):
        stray = read_exactly_nonblocking(node)
        if stray:
            sys.exit(f"FAIL a transmitter got another universe's levels: {stray.hex(' ')}")

    poller = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    poller.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # the node has the port too
    poller.bind(("127.0.0.3", 6454))
    poller.sendto(b"Art-Net\0\x00\x20\x00\x0e\x00\x00", ("127.0.0.1", 6454))
    if not select.select([poller], [], [], GUARD_SECONDS)[0]:
        sys.exit("FAIL no ArtPollReply")
    reply = poller.recv(1024)
    # Net 0, Sub-Net 1: two output ports, SwOut 0 and 1, in the first reply (BindIndex 1).
    ports = (reply[18], reply[19], reply[173], list(reply[174:178]), list(reply[190:194]), reply[211])
    if ports != (0, 1, 2, [0x80, 0x80, 0, 0], [0, 1, 0, 0], 1):
        sys.exit(f"FAIL the ArtPollReply's ports: {ports}")
    print(f"ok one ArtPollReply names both Port-Addresses: {ports}")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def patched_twice(program):
    """Two --patch names of one transmitter: plugged in while the node runs, the patch that finds
    it taken says which patch holds it; plugged in at the start, a usage error."""
    fake_transmitters(0, spare=1)
    os.makedirs("/run/udev", exist_ok=True)
    run("mount", "-t", "tmpfs", "tmpfs", "/run/udev")
    open("/run/udev/control", "w").close()  # udevd runs: its events come after its rules
    process = start_node(program, "--patch", "1-1=sacn:1", "--patch", "hidraw0=sacn:2")
    expect_line(process, "Device is not found: hidraw0.")
    plug_transmitter(0)
    announce_to_udev_monitors({
        "ACTION": "add", "SEQNUM": "1", "SUBSYSTEM": "hidraw", "DEVNAME": "/dev/hidraw0",
        "DEVPATH": "/devices/pci0000:00/usb1/1-1/1-1:1.0/0003:04B4:F23F.0001/hidraw/hidraw0",
        "MAJOR": "245", "MINOR": "0", "USEC_INITIALIZED": "1"})
    expect_line(process, 'usb-transmitter: --patch "hidraw0" names the transmitter at /dev/hidraw0 '
                '(USB port 1-1), which --patch "1-1" holds: sACN 2 reaches no transmitter.')
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)

    refused = subprocess.run([program, "--headless", "--patch", "1-1=sacn:1", "--patch",
                              "TX0001=sacn:3", "--patch", "hidraw0=sacn:2"],
                             capture_output=True, text=True, timeout=GUARD_SECONDS)
    expected = ('usb-transmitter: --patch "1-1" and --patch "TX0001" name one transmitter, at '
                "/dev/hidraw0 (USB port 1-1).\nTry 'usb-transmitter --help'.\n")
    if refused.returncode != 2 or refused.stderr != expected:
        sys.exit(f"FAIL named twice at the start: status {refused.returncode}, {refused.stderr!r}")
    print("ok named twice at the start: a usage error")


def many_groups(program):
    """More sACN groups than one socket may join (net.ipv4.igmp_max_memberships): the last
    universe's group is heard too, and each frame arrives once."""
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    with open("/proc/sys/net/ipv4/igmp_max_memberships") as f:
        last = int(f.read()) + 1
    (node,) = fake_transmitters(1)
    patches = []
    for universe in range(1, last + 1):
        patches += ["--patch", f"{'1-1' if universe == last else f'absent{universe}'}=sacn:{universe}"]
    process = start_node(program, *patches)
    expect_line(process, "claimed the transmitter at /dev/hidraw0")
    expect_reports(node, ANNOUNCE_512 * 2, "announced")
    sender = loopback_sender()
    sender.sendto(e131([40, 41], 1, universe=last), (f"239.255.0.{last}", 5568))
    expect_reports(node, level(1, 40) + level(2, 41),
                   f"universe {last}, the group past one socket's limit, is heard")
    sender.sendto(e131([50], 2, universe=last), (f"239.255.0.{last}", 5568))
    expect_reports(node, level(1, 50), "and again")
    sender.sendto(e131([60], 3, universe=1), ("239.255.0.1", 5568))  # another patch's
    sender.sendto(e131([70], 4, universe=last), (f"239.255.0.{last}", 5568))
    expect_reports(node, level(1, 70), "only its own universe")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def hotplug(program):
    """A transmitter plugged in while the node runs reaches it through udev's notification."""
    fake_transmitters(0, spare=1)
    os.makedirs("/run/udev", exist_ok=True)
    run("mount", "-t", "tmpfs", "tmpfs", "/run/udev")
    open("/run/udev/control", "w").close()  # udevd runs: its events come after its rules
    process = start_node(program, "--sacn", "1")
    expect_line(process, "Device is not found!")
    node = plug_transmitter(0)
    announce_to_udev_monitors({
        "ACTION": "add", "SEQNUM": "1", "SUBSYSTEM": "hidraw", "DEVNAME": "/dev/hidraw0",
        "DEVPATH": "/devices/pci0000:00/usb1/1-1/1-1:1.0/0003:04B4:F23F.0001/hidraw/hidraw0",
        "MAJOR": "245", "MINOR": "0", "USEC_INITIALIZED": "1"})
    expect_line(process, "claimed the transmitter at /dev/hidraw0 (USB port 1-1)")
    expect_reports(node, ANNOUNCE_512, "announced once the notification's pass claimed it")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def per_address_priority(program):
    """Two consoles already sending when the node starts, the lower priority first: its look never
    reaches the transmitter. Then one console takes channel 1 alone by per-address priority."""
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    node = fake_transmitter()
    sender = loopback_sender()
    group = ("239.255.0.1", 5568)
    a, b = "5a1e00010000000000000000000000aa", "5a1e00010000000000000000000000bb"
    process = start_node(program, "--sacn", "1")
    expect_line(process, "listening to sACN 1")
    # A at 100 with channel 1 at 50, B at 150 with 250; each repeated as a console repeats a look.
    for sequence in range(1, 4):
        sender.sendto(e131([50, 60], sequence, priority=100, name=b"A", cid=a), group)
        sender.sendto(e131([250, 250], sequence, priority=150, name=b"B", cid=b), group)
    expect_reports(node, ANNOUNCE_512 * 2 + level(1, 250) + level(2, 250),
                   "after the sampling period, the higher priority's look, and only it")
    # A takes channel 1 by its per-address priority of 200, and leaves channel 2 to B.
    sender.sendto(e131([200, 0], 4, priority=100, name=b"A", cid=a, start_code=0xDD), group)
    expect_reports(node, level(1, 50), "channel 1 goes to A, whose priority there is 200")
    sender.sendto(e131([210, 60], 5, priority=100, name=b"A", cid=a), group)
    expect_reports(node, level(1, 210), "A drives channel 1, not channel 2")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def loss_and_park(program):
    """--loss and --park: a channel parked from the start, whatever the network sends; the sources
    lost, the look fades to 0 step by step, never up, and the parked channel stays."""
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    node = fake_transmitter()
    sender = loopback_sender()
    group = ("239.255.0.1", 5568)
    process = start_node(program, "--patch", "1-1=sacn:1", "--loss", "1-1=fade:0:1",
                         "--park", "1-1=3@99")
    expect_reports(node, ANNOUNCE_512 + level(3, 99) + ANNOUNCE_512,
                   "the parked channel at the claim")
    sender.sendto(e131([200, 100, 7], 1), group)
    expect_reports(node, level(1, 200) + level(2, 100), "after the sampling period, the look")
    sender.sendto(e131([200, 100, 7], 2, options=0x40), group)  # the source ends its stream
    expect_line(process, "sACN source 'test sender' at 127.0.0.1 lost.")
    shown = {1: [200], 2: [100]}
    while shown[1][-1] or shown[2][-1]:
        report = read_exactly(node, 4)
        if len(report) != 4 or report[1] & 0xF8 != 0x08:
            sys.exit(f"FAIL the fade: not a level report {report.hex(' ')}")
        channel = ((report[1] & 0x01) << 8 | report[2]) + 1
        if channel not in shown or report[3] > shown[channel][-1]:
            sys.exit(f"FAIL the fade: channel {channel} went to {report[3]} after {shown}")
        shown[channel].append(report[3])
    steps = len(shown[1]) - 1
    if steps < 5:
        sys.exit(f"FAIL the fade took only {steps} steps: {shown[1]}")
    print(f"ok faded to 0 in {steps} steps, never up, channel 3 parked: {shown[1]}")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def expect_reports_in_any_order(fd, expected, what):
    """Reports of different universes, whose order is the network's."""
    got = read_exactly(fd, sum(len(r) for r in expected))
    reports = sorted(got[i:i + 4] for i in range(0, len(got), 4))
    if reports != sorted(expected):
        sys.exit(f"FAIL {what}: expected {b''.join(expected).hex(' ')}, got {got.hex(' ')}")
    print(f"ok {what}: {got.hex(' ')}")


def ranges(program):
    """A transmitter takes the first halves of sACN 1 and 2 side by side, and two channels of an
    Art-Net universe over sACN 1's: each level lands where the patch says, and nothing else."""
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    node = fake_transmitter()
    process = start_node(program, "--patch", "1-1=sacn:1/1-256,sacn:2@257,artnet:0/5-6@1")
    expect_line(process, "listening to sACN 1: 1-256, sACN 2: 1-256 at 257, "
                "Art-Net 0 (0.0.0): 5-6 at 1")
    expect_reports(node, ANNOUNCE_512 * 2, "announced")
    sender = loopback_sender()
    first = [11] + [0] * 255 + [99, 98]  # 257 and 258 are past the range taken
    sender.sendto(e131(first, 1, universe=1), ("239.255.0.1", 5568))
    sender.sendto(e131([21, 22], 1, universe=2), ("239.255.0.2", 5568))
    expect_reports_in_any_order(node, [level(1, 11), level(257, 21), level(258, 22)],
                                "sACN 1 at 1, sACN 2 at 257")
    sender.sendto(art_dmx([0, 0, 0, 0, 99, 5, 77, 0], 1, 0), ("127.0.0.1", 6454))
    expect_reports(node, level(1, 99) + level(2, 5), "Art-Net's 5-6 at 1, the higher of the two")
    stray = read_exactly_nonblocking(node)
    if stray:
        sys.exit(f"FAIL levels outside the ranges taken: {stray.hex(' ')}")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def latest(program):
    """--merge ltp: of two consoles at one priority, the one that changed a channel last gives it,
    and a console that repeats its look takes nothing back."""
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    node = fake_transmitter()
    sender = loopback_sender()
    group = ("239.255.0.1", 5568)
    a, b = "5a1e00010000000000000000000000aa", "5a1e00010000000000000000000000bb"
    process = start_node(program, "--patch", "1-1=sacn:1", "--merge", "1-1=ltp")
    expect_reports(node, ANNOUNCE_512 * 2, "announced")
    sender.sendto(e131([200], 1, name=b"A", cid=a), group)
    sender.sendto(e131([10], 1, name=b"B", cid=b), group)
    expect_reports(node, level(1, 10), "after the sampling period, B's, heard last")
    sender.sendto(e131([150], 2, name=b"A", cid=a), group)
    expect_reports(node, level(1, 150), "A changes channel 1: A's")
    sender.sendto(e131([10], 2, name=b"B", cid=b), group)  # B repeats itself
    sender.sendto(e131([30], 3, name=b"B", cid=b), group)
    expect_reports(node, level(1, 30), "B's repeat takes nothing, its change takes channel 1")
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


def sacn_ola_priority(program):
    """OLA's E1.31 output at priority 150, on a second host, beside a sender of our own at 100:
    OLA's lower levels win, and ours never reach the transmitter once OLA is heard."""
    run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    peer_host()
    address_veth0()
    node = fake_transmitter()
    config = ola_config("e131", "ip = 192.0.2.2\ninput_ports = 0\noutput_ports = 1\n")
    process = start_node(program, "--sacn", "1")
    expect_line(process, "listening to sACN 1")
    expect_reports(node, ANNOUNCE_512 * 2, "announced")
    ours = loopback_sender()
    ours.sendto(e131([250], 1, priority=100, name=b"ours"), ("239.255.0.1", 5568))
    peer = ("ip", "netns", "exec", "peer")
    run(*peer, "ip", "link", "set", "lo", "up")
    olad = subprocess.Popen([*peer, "runuser", "-u", "olad", "--", "olad", "--config-dir", config,
                             "--no-http", "--no-register-with-dns-sd", "-l", "3"],
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        for line in olad.stderr:
            if "Started E1.31" in line:
                break
        else:
            sys.exit("FAIL olad did not start its E1.31 plugin")
        threading.Thread(target=lambda: [None for _ in olad.stderr], daemon=True).start()
        run(*peer, "ola_patch", "--device", "1", "--port", "0", "--universe", "1")
        run(*peer, "ola_set_priority", "--device", "1", "--port", "0", "--override", "150")
        run(*peer, "ola_set_dmx", "--universe", "1", "--dmx", "20")
        # Ours first, where the sampling period ended before OLA was heard; then OLA's, for good.
        seen = []
        while not seen or seen[-1] != 20:
            report = read_exactly(node, 4)
            if len(report) != 4 or report[:3] != level(1, 0)[:3] or report[3] not in (250, 20):
                sys.exit(f"FAIL before OLA's level: {report.hex(' ')} after {seen}")
            seen.append(report[3])
        print(f"ok OLA at priority 150 takes channel 1 over ours at 100: {seen}")
        ours.sendto(e131([240], 2, priority=100, name=b"ours"), ("239.255.0.1", 5568))
        run(*peer, "ola_set_dmx", "--universe", "1", "--dmx", "21")
        expect_reports(node, level(1, 21), "OLA's next level; ours, lower in priority, not at all")
    finally:
        os.killpg(olad.pid, signal.SIGTERM)
        olad.wait()
    process.send_signal(signal.SIGTERM)
    expect_exit(process, 0)


CASES = {"sacn": sacn, "artnet-ola": artnet_ola, "port-in-use": port_in_use,
         "bind": bind_beside_lighting_software, "headless": headless,
         "two-transmitters": two_transmitters, "one-transmitter": one_transmitter,
         "sigterm-while-blocked": sigterm_while_blocked, "access-refused": access_refused,
         "access-refused-window": access_refused_window, "hotplug": hotplug,
         "window-packet-size": window_packet_size, "access-remedies": access_remedies,
         "device-names": device_names, "service-notify": service_notify,
         "interface-later": interface_later, "bind-later": bind_later,
         "broadcast-poll": broadcast_poll, "patches": patches, "patched-twice": patched_twice,
         "many-groups": many_groups, "watchdog": watchdog,
         "per-address-priority": per_address_priority, "loss-and-park": loss_and_park,
         "ranges": ranges, "latest": latest, "sacn-ola-priority": sacn_ola_priority}


if __name__ == "__main__":
    program, case = sys.argv[1], sys.argv[2]
    run("ip", "link", "set", "lo", "up")
    try:
        CASES[case](os.path.abspath(program))
    finally:
        for process in STARTED:
            if process.poll() is None:
                process.kill()
                process.wait()
    print(f"{case}: passed")
