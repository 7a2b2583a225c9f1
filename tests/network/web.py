#!/usr/bin/env python3
"""The node's page and JSON as a browser and a script use them, on a node in a private network and
mount namespace with fake transmitters (end_to_end.py's):

    unshare -mn /usr/bin/python3 web.py PROGRAM json|page [SCREENSHOT]

The page is driven in Debian's Chromium through Selenium, headless. Every connection stays on
127.0.0.0/8. No step waits on time: each waits for the bytes, the line, the answer or the element it
needs, and a guard fails the test if that never comes."""

import base64
import hashlib
import http.client
import json
import re
import os
import resource
import select
import shutil
import signal
import socket
import struct
import subprocess
import ssl
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end as e  # noqa: E402

PAGE = "127.0.0.1:8512"


def request(method, path, host=PAGE, token=None, body=b"", source="127.0.0.1", cookie=None):
    """One request on a connection of its own; the status and the body, read whole."""
    connection = http.client.HTTPConnection("127.0.0.1", 8512, timeout=e.GUARD_SECONDS,
                                            source_address=(source, 0))
    connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    if host is not None:
        connection.putheader("Host", host)
    if token is not None:
        connection.putheader("X-Token", token)
    if cookie is not None:
        connection.putheader("Cookie", cookie)
    if body:
        connection.putheader("Content-Type", "application/x-www-form-urlencoded")
    connection.putheader("Content-Length", str(len(body)))
    connection.endheaders(body)
    response = connection.getresponse()
    answer = response.status, response.read()
    connection.close()
    return answer


def read_terminal_code(text):
    """A QR code printed in half blocks (light modules drawn), as zbarimg reads it from an image."""
    rows = []
    for line in text.rstrip("\n").split("\n"):
        rows.append([c in "\u2588\u2580" for c in line])
        rows.append([c in "\u2588\u2584" for c in line])
    width, border, scale = len(rows[0]), 4, 6
    light = [[True] * (width + 2 * border) for _ in range(border)]
    picture = light + [[True] * border + r + [True] * border for r in rows] + light
    pixels = bytearray()
    for row in picture:
        line = bytes(255 if module else 0 for module in row for _ in range(scale))
        pixels += line * scale
    path = os.path.join(tempfile.mkdtemp(), "code.pgm")
    with open(path, "wb") as f:
        f.write(b"P5 %d %d 255\n" % (len(picture[0]) * scale, len(picture) * scale) + bytes(pixels))
    return subprocess.run(["zbarimg", "--raw", "-q", path], capture_output=True,
                          text=True).stdout.strip()


def pair_cookie(token):
    """Pairs with the token; the cookie that the node gives, as "steer=<secret>"."""
    connection = http.client.HTTPConnection("127.0.0.1", 8512, timeout=e.GUARD_SECONDS)
    connection.request("POST", "/json/pair", headers={"Host": PAGE, "X-Token": token})
    response = connection.getresponse()
    response.read()
    header = response.getheader("Set-Cookie") or ""
    connection.close()
    attributes = [a.strip() for a in header.split(";")]
    if response.status != 200 or not attributes[0].startswith("steer=") or \
            len(attributes[0]) != 6 + 64 or not {"HttpOnly", "SameSite=Strict", "Path=/"} <= set(attributes):
        sys.exit(f"FAIL pairing: {response.status} Set-Cookie: {header!r}")
    return attributes[0]


def raw(data, source="127.0.0.1"):
    """Bytes sent as they are, on a connection of their own; the status line's code."""
    with socket.create_connection(("127.0.0.1", 8512), timeout=e.GUARD_SECONDS,
                                  source_address=(source, 0)) as c:
        c.sendall(data)
        answer = b""
        while b"\r\n" not in answer:
            chunk = c.recv(4096)
            if not chunk:
                break
            answer += chunk
    return int(answer.split(b" ")[1]) if answer.startswith(b"HTTP/1.1 ") else None


def status():
    code, body = request("GET", "/json/status")
    if code != 200:
        sys.exit(f"FAIL /json/status answered {code}")
    return json.loads(body)


def start_served_node(program, state, *options):
    os.environ["STATE_DIRECTORY"] = state
    process = e.start_node(program, *options, "--http", PAGE)
    e.expect_line(process, "serving the page at http://127.0.0.1:8512/")
    return process


sender = e.loopback_sender


def expect_level_after_passes(device, expected, what):
    """A level report, after the announcements (Enable and packet size, no level) that a pass of
    the controller sends every transmitter it holds: the pass that a repatched transmitter's release
    brings may come before the level or after it."""
    got = e.read_exactly(device, 4)
    while got == e.ANNOUNCE_512[:4]:
        e.expect_reports(device, e.ANNOUNCE_512[4:], "a pass's announcement")
        got = e.read_exactly(device, 4)
    if got != expected:
        sys.exit(f"FAIL {what}: expected {expected.hex(' ')}, got {got.hex(' ')}")
    print(f"ok {what}: {got.hex(' ')}")


def json_interface(program):
    """A table of requests and their answers, the refused ones first; then a patch that moves a
    universe to the other transmitter, kept across a restart; then a crowd of idle connections
    that leaves the node answering and driving."""
    e.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    first, second = e.fake_transmitters(2)
    state = tempfile.mkdtemp()
    node = start_served_node(program, state, "--patch", "1-1=sacn:1")
    # Announced at each arrival after its claim, and at the end of the pass.
    e.expect_reports(first, e.ANNOUNCE_512 * 3, "the first transmitter announced")
    e.expect_line(node, "a transmitter at USB port 1-2, serial number TX0002, is patched to "
                  "nothing: --patch 1-2=sacn:1 would give it sACN universe 1.")
    token = open(f"{state}/token").read()
    if len(token) != 64 or os.stat(f"{state}/token").st_mode & 0o777 != 0o600:
        sys.exit("FAIL the token is not 64 digits that its owner alone reads")
    # The node's lines: oldest first in `log`, newest first with their age in `lines`.
    said = status()["node"]
    texts = [line["text"] for line in said["lines"]]
    ages = [line["agoMs"] for line in said["lines"]]
    if len(texts) < 2 or texts != said["log"][::-1] or ages != sorted(ages) or \
            not any("patched to nothing" in t for t in texts):
        sys.exit(f"FAIL the node's lines, newest first with their ages: {said['lines']}")
    print(f"ok the newest line first, {ages[0]} ms old: {texts[0]!r}")

    patch_to_2 = b"transmitter=1-2&inputs=sacn%3A2"
    cases = [
        ("GET", "/json/status", PAGE, None, b"", 200),
        ("GET", "/", "localhost:8512", None, b"", 200),
        ("GET", "/page.js", PAGE, None, b"", 200),
        ("GET", "/json/status", "attacker.example:8512", None, b"", 421),
        ("GET", "/json/status", "192.0.2.1", None, b"", 421),
        ("GET", "/json/status", None, None, b"", 400),
        ("GET", "/json/status", "localhost.:8512", None, b"", 200),
        ("GET", "/json/status", "[::ffff:127.0.0.1]:8512", None, b"", 200),
        ("GET", "/json/status", "[::1]", None, b"", 200),
        ("GET", "/json/status", "127.0.0.1:85x2", None, b"", 400),
        ("GET", "/json/status", "local host", None, b"", 400),
        ("GET", "/json/status", "[::1", None, b"", 400),
        ("POST", "/json/patch", PAGE, None, patch_to_2, 403),
        ("POST", "/json/patch", PAGE, "0" * 64, patch_to_2, 403),
        ("POST", "/json/patch", PAGE, token[:-1], patch_to_2, 403),
        ("POST", "/json/patch", "attacker.example", token, patch_to_2, 421),
        ("POST", "/json/patch", PAGE, token, b"transmitter=1-2&inputs=sacn%3A0", 400),
        ("POST", "/json/patch", PAGE, token, b"transmitter=%zz&inputs=", 400),
        ("POST", "/json/patch", PAGE, token, b"transmitter=1-2&transmitter=1-1", 400),
        ("POST", "/json/patch", PAGE, token, b"inputs=sacn%3A2", 400),
        ("POST", "/json/patch", PAGE, token, b"transmitter=9-9&inputs=sacn%3A2", 409),
        ("POST", "/json/patch", PAGE, token, b"transmitter=1-2&inputs=" + b"x" * 5000, 413),
        ("POST", "/json/console", PAGE, None, b"transmitter=1-1&take=1", 403),
        ("POST", "/json/console", PAGE, token, b"transmitter=1-1&line=1+%40", 400),
        ("POST", "/json/console", PAGE, token, b"transmitter=1-1&levels=1%3A5", 409),  # not taken
        ("POST", "/json/console", PAGE, token, b"transmitter=9-9&take=1", 409),
        ("GET", "/json/console", PAGE, token, b"", 405),
        ("GET", "/json/patch", PAGE, token, b"", 405),
        ("DELETE", "/json/status", PAGE, token, b"", 405),
        ("GET", "/etc/passwd", PAGE, None, b"", 404),
    ]
    for method, path, host, secret, body, expected in cases:
        code, answer = request(method, path, host, secret, body)
        if code != expected:
            sys.exit(f"FAIL {method} {path} Host {host}: {code}, expected {expected}: {answer!r}")
        if code >= 400 and "error" not in json.loads(answer):
            sys.exit(f"FAIL {method} {path}: a refusal without its reason: {answer!r}")
    print(f"ok {len(cases)} requests answered as they should be")
    # A range refused says which: the channels two inputs of one protocol would share.
    code, answer = request("POST", "/json/patch", PAGE, token,
                           b"transmitter=1-2&inputs=sacn%3A1%2Csacn%3A2%2F1-10")
    why = json.loads(answer).get("error", "")
    if code != 400 or "both take channels 1-10" not in why:
        sys.exit(f"FAIL overlapping inputs: {code} {answer!r}")
    print(f"ok overlapping inputs refused: {why}")
    # What a host name cannot hold, and a second Host, written as they come.
    for data, expected in [
            (b"GET /json/status HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400),
            (b"GET /json/status HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1\r\n\r\n", 400),
            (b"GET /json/status HTTP/1.1\r\nHost: 127.0.0.1\0evil\r\n\r\n", 400),
            (b"GET /json/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200)]:
        got = raw(data)
        if got != expected and not (expected == 400 and got is None):
            sys.exit(f"FAIL {data!r}: {got}, expected {expected}")
    print("ok one Host, of a host name's bytes, or a refusal")
    stray = e.read_exactly_nonblocking(first) + e.read_exactly_nonblocking(second)
    if stray:
        sys.exit(f"FAIL a refused request reached a transmitter: {stray.hex(' ')}")

    shown = status()
    ports = [(t["port"], t["state"], t["inputs"]) for t in shown["transmitters"]]
    if ports != [("1-1", "driving", "sacn:1"), ("1-2", "not patched", None)]:
        sys.exit(f"FAIL the transmitters shown: {ports}")
    print(f"ok the transmitters shown: {ports}")

    # Levels on universe 2 before it is patched: the transmitter that takes it gets them at once.
    s = sender()
    s.sendto(e.e131([0, 0, 0, 0, 0, 0, 0, 0, 0, 42], 1, universe=1), ("239.255.0.1", 5568))
    e.expect_reports(first, e.level(10, 42), "universe 1 reaches the first transmitter")
    code, answer = request("POST", "/json/patch", PAGE, token, b"transmitter=1-2&inputs=sacn%3A1")
    if code != 200:
        sys.exit(f"FAIL the patch was refused: {code} {answer!r}")
    e.expect_reports(second, e.ANNOUNCE_512 + e.level(10, 42),
                     "the newly patched transmitter is announced and gets universe 1's look")
    code, answer = request("POST", "/json/patch", PAGE, token, b"transmitter=1-1&inputs=sacn%3A2")
    e.expect_reports(first, e.ANNOUNCE_512 + e.level(10, 0),
                     "the first, patched to universe 2, is announced, and loses universe 1's look")
    s.sendto(e.e131([0] * 9 + [43], 2, universe=1), ("239.255.0.1", 5568))
    s.sendto(e.e131([7], 1, universe=2), ("239.255.0.2", 5568))
    expect_level_after_passes(second, e.level(10, 43), "universe 1 reaches the second transmitter only")
    expect_level_after_passes(first, e.level(1, 7), "universe 2 reaches the first transmitter only")
    universes = [(u["universe"], u["transmitters"], u["levels"][:4]) for u in status()["universes"]]
    if universes != [(1, ["1-2"], "0000"), (2, ["1-1"], "0700")]:
        sys.exit(f"FAIL the universes shown: {universes}")
    print(f"ok the universes shown: {universes}")
    kept = open(f"{state}/patches").read().split("\n")[1:]
    if kept != ["1-2=sacn:1", "1-1=sacn:2", ""]:
        sys.exit(f"FAIL the patches kept: {kept}")

    # A crowd of connections that send nothing, from another address: the page still answers, and
    # levels still reach the transmitters.
    crowd = []
    for _ in range(100):
        c = socket.socket()
        c.bind(("127.0.0.2", 0))
        try:
            c.connect(("127.0.0.1", 8512))
        except OSError:
            pass
        crowd.append(c)
    s.sendto(e.e131([8], 2, universe=2), ("239.255.0.2", 5568))
    e.expect_reports(first, e.level(1, 8), "levels reach the transmitter beside a crowd")
    if status()["universes"][1]["levels"][:2] != "08":
        sys.exit("FAIL the page does not follow beside a crowd")
    print("ok the page answers beside 100 idle connections from another address")
    for c in crowd:
        c.close()

    # Pairing: a cookie that no script reads and no other site sends, and a refusal without it.
    cookie = pair_cookie(token)
    code, answer = request("POST", "/json/console", PAGE, None, b"transmitter=1-1&take=1",
                           cookie=cookie)
    if code != 200:
        sys.exit(f"FAIL a paired browser could not take the console: {code} {answer!r}")
    for forged in ("steer=" + "0" * 64, "steer=" + cookie[6:-1] + "x", "other=" + cookie[6:]):
        code, _ = request("POST", "/json/console", PAGE, None, b"transmitter=1-1&release=1",
                          cookie=forged)
        if code != 403:
            sys.exit(f"FAIL a forged cookie steers: {forged}: {code}")
    print("ok paired by the token: an HttpOnly, SameSite=Strict cookie, and no forged one steers")
    # The administrator's pairing link and its QR code, read back by a barcode reader.
    printed = subprocess.run([program, "--pair", "http://rigpi.lan:8512/"], capture_output=True,
                             text=True, check=True).stdout
    link = f"http://rigpi.lan:8512/#pair={token}"
    if f"  {link}\n" not in printed:
        sys.exit(f"FAIL the pairing link: {printed!r}")
    read = read_terminal_code(printed.split("camera at this code:\n\n", 1)[1])
    if read != link:
        sys.exit(f"FAIL the QR code reads {read!r}, not the link")
    print("ok --pair prints the link, and a QR code that reads as the link")

    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)
    # The next run: the kept patches take the place of the option's patch for the same transmitter.
    node = start_served_node(program, state, "--patch", "1-1=sacn:1")
    code, _ = request("POST", "/json/console", PAGE, None, b"transmitter=1-1&take=1", cookie=cookie)
    if code != 200:
        sys.exit(f"FAIL the paired browser was forgotten at the restart: {code}")
    code, _ = request("POST", "/json/revoke", PAGE, None, b"", cookie=cookie)
    code_after, _ = request("POST", "/json/console", PAGE, None, b"transmitter=1-1&release=1",
                            cookie=cookie)
    if code != 200 or code_after != 403 or open(f"{state}/browsers").read() != "":
        sys.exit(f"FAIL revoking: {code}, then {code_after}")
    print("ok the paired browser is kept across a restart, and forgotten when revoked")
    shown = status()
    inputs = [(t["port"], t["inputs"], t["kept"]) for t in shown["transmitters"]]
    if inputs != [("1-1", "sacn:2", True), ("1-2", "sacn:1", True)] or \
            shown["node"]["replaced"] != ["1-1=sacn:1"]:
        sys.exit(f"FAIL after a restart: {inputs}, replaced {shown['node']['replaced']}")
    print(f"ok kept across a restart, and the option's patch said to give way: {inputs}")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)


def transmitters_beside_chromium(count):
    """Fake transmitters, with what Chromium needs of /dev kept: /dev/shm and random numbers."""
    keep = tempfile.mkdtemp()
    for name in ("urandom", "random", "zero"):
        open(f"{keep}/{name}", "w").close()
        e.run("mount", "--bind", f"/dev/{name}", f"{keep}/{name}")
    nodes = e.fake_transmitters(count)
    for name in ("urandom", "random", "zero"):
        open(f"/dev/{name}", "w").close()
        e.run("mount", "--bind", f"{keep}/{name}", f"/dev/{name}")
    os.makedirs("/dev/shm")
    e.run("mount", "-t", "tmpfs", "tmpfs", "/dev/shm")
    return nodes


def chromium(phone=False, trusted_key=None):
    """Chromium through Selenium: a laptop's window, or a phone's screen (390x844, touch); with
    `trusted_key`, a certificate with that key (Chromium's SPKI pin) is trusted."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1000",
                     "--disable-dev-shm-usage", "--user-data-dir=" + tempfile.mkdtemp()):
        options.add_argument(argument)
    if trusted_key:
        options.add_argument("--ignore-certificate-errors-spki-list=" + trusted_key)
    if phone:
        options.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3.0, "touch": True},
            "userAgent": "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 "
                         "(KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def page(program, screenshot=None):
    """In a real browser: the transmitters and a source by name, a level on the grid after an sACN
    frame sets it, and a patch from the page that reaches the other transmitter's device."""
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.support.ui import WebDriverWait

    e.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    first, second = transmitters_beside_chromium(2)
    state = tempfile.mkdtemp()
    node = start_served_node(program, state, "--patch", "1-1=sacn:1")
    # Announced at each arrival after its claim, and at the end of the pass.
    e.expect_reports(first, e.ANNOUNCE_512 * 3, "the first transmitter announced")
    token = open(f"{state}/token").read()

    browser = chromium()
    try:
        # The page redraws its rows as events come: a row may go between being found and read.
        wait = WebDriverWait(browser, e.GUARD_SECONDS,
                             ignored_exceptions=[StaleElementReferenceException])
        browser.get(f"http://{PAGE}/")
        rows = lambda: [r.text for r in browser.find_elements(By.CSS_SELECTOR, "#transmitters tbody tr")]
        wait.until(lambda _: len(rows()) == 2 and "driving" in rows()[0])
        print(f"ok the page shows both transmitters: {rows()}")

        s = sender()
        s.sendto(e.e131([0, 0, 200], 1, universe=1, name=b"Console A"), ("239.255.0.1", 5568))
        e.expect_reports(first, e.level(3, 200), "the frame reaches the transmitter")
        cell = lambda n: browser.find_elements(By.CSS_SELECTOR, ".port .grid span")[n - 1]
        wait.until(lambda _: cell(3).text == "200")
        legend = lambda: browser.find_element(By.CSS_SELECTOR, ".port .sources").text
        wait.until(lambda _: "A: sACN source 'Console A'" in legend())
        # Each channel says where it comes from: the letter of its source, in the cell.
        if cell(3).get_attribute("data-source") != "A":
            sys.exit(f"FAIL channel 3's source: {cell(3).get_attribute('data-source')!r}")
        print(f"ok channel 3 shows 200 as sent, from source A: {legend()!r}")
        # What ages ages on the page, with no event from the node for it.
        heard = lambda: re.search(r"last heard (\d+) (ms|s) ago", legend())
        first_heard = heard()
        wait.until(lambda _: heard() and heard().groups() != first_heard.groups())
        print(f"ok the source ages on the page: {first_heard.group(0)!r}, then {heard().group(0)!r}")

        browser.find_element(By.ID, "token").send_keys(token)
        inputs = browser.find_elements(By.CSS_SELECTOR, "#transmitters tbody tr")[1] \
            .find_element(By.TAG_NAME, "input")
        inputs.send_keys("sacn:1")
        # Events go on while the operator types: the field keeps what was typed, and the focus.
        s.sendto(e.e131([0, 0, 201], 2, universe=1, name=b"Console A"), ("239.255.0.1", 5568))
        e.expect_reports(first, e.level(3, 201), "a frame while the operator types")
        wait.until(lambda _: cell(3).text == "201")
        typed = inputs.get_attribute("value")
        if typed != "sacn:1" or browser.switch_to.active_element != inputs:
            sys.exit(f"FAIL an event took what the operator was typing: {typed!r}")
        print("ok the patch being typed stays through the page's events")
        browser.find_elements(By.CSS_SELECTOR, "#transmitters tbody tr")[1] \
            .find_element(By.TAG_NAME, "button").click()
        e.expect_reports(second, e.ANNOUNCE_512 + e.level(3, 201),
                         "patched from the page, the second transmitter gets universe 1")
        wait.until(lambda _: "driving" in rows()[1])
        print(f"ok the page shows the patch: {rows()}")
        if screenshot:
            # The second transmitter takes sACN 1 and Art-Net 0: each channel from the higher.
            request("POST", "/json/patch", PAGE, token, b"transmitter=1-2&inputs=sacn%3A1%2Cartnet%3A0")
            s.sendto(e.e131([255, 128, 200, 64, 32, 16, 0, 90, 180, 255] * 4, 3, universe=1,
                            name=b"Console A"), ("239.255.0.1", 5568))
            s.sendto(e.art_dmx([0, 200, 0, 180, 0, 250, 120, 0] * 8, 1, 0), ("127.0.0.1", 6454))
            second_cell = lambda n: browser.find_elements(By.CSS_SELECTOR, ".port .grid span")[512 + n - 1]
            wait.until(lambda _: second_cell(2).text == "200" and second_cell(1).text == "255")
            browser.set_window_size(1400, 1500)
            browser.save_screenshot(screenshot)
        node.send_signal(signal.SIGTERM)
        e.expect_exit(node, 0)
        # A page whose node stopped says so on every row.
        wait.until(lambda _: all("not answering" in r for r in rows()))
        print(f"ok the page says the node does not answer: {rows()}")
    finally:
        browser.quit()



def port_settings(program):
    """A transmitter's loss, park and recorded look set over JSON, refused when malformed, kept in
    the state folder, and in force at the next start: it starts with its recorded look."""
    e.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    (first,) = e.fake_transmitters(1)
    state = tempfile.mkdtemp()
    node = start_served_node(program, state, "--patch", "1-1=sacn:1")
    e.expect_reports(first, e.ANNOUNCE_512 * 2, "announced")
    token = open(f"{state}/token").read()
    s = sender()
    s.sendto(e.e131([10, 20, 30], 1, universe=1), ("239.255.0.1", 5568))
    e.expect_reports(first, e.level(1, 10) + e.level(2, 20) + e.level(3, 30), "a look")
    for body, expected in [(b"transmitter=1-1&loss=fade%3A1", 400),
                           (b"transmitter=1-1&park=0%40255", 400),
                           (b"transmitter=1-1&park=12%40256", 400),
                           (b"transmitter=1-1&look=keep", 400),
                           (b"transmitter=1-1", 400),
                           (b"transmitter=9-9&loss=hold", 409),
                           (b"transmitter=1-1&loss=look%3A0%3A0", 200),
                           (b"transmitter=1-1&look=record", 200),
                           (b"transmitter=1-1&park=2%40255", 200)]:
        code, answer = request("POST", "/json/port", PAGE, token, body)
        if code != expected:
            sys.exit(f"FAIL /json/port {body!r}: {code}, expected {expected}: {answer!r}")
    if request("POST", "/json/port", PAGE, None, b"transmitter=1-1&loss=hold")[0] != 403:
        sys.exit("FAIL a setting without the token")
    print("ok the settings' form: refused when malformed or without the token, else done")
    e.expect_reports(first, e.level(2, 255), "channel 2 parked")
    row = status()["transmitters"][0]
    if (row["loss"], row["park"], row["look"]) != ("look:0:0", "2@255", True):
        sys.exit(f"FAIL the settings shown: {row['loss']} {row['park']} {row['look']}")
    kept = open(f"{state}/ports").read().split("\n")[1]
    if not kept.startswith("1-1 loss=look:0:0 park=2@255 look=0a141e00"):
        sys.exit(f"FAIL the settings kept: {kept[:60]}")
    print(f"ok shown and kept: {kept[:48]}…")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)
    # The next run starts with the recorded look and the park, before any source is heard.
    node = start_served_node(program, state, "--patch", "1-1=sacn:1")
    e.expect_reports(first, e.ANNOUNCE_512 + e.level(1, 10) + e.level(2, 255) + e.level(3, 30),
                     "the next start: the recorded look, channel 2 parked")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)


def discovery(universes, name=b"Console A", cid="5a1e0001000000000000000000000001"):
    """A universe discovery packet as E1.31-2018 table 4-3 lays it out: one page."""
    total = 120 + 2 * len(universes)
    return (struct.pack(">HH", 0x0010, 0x0000) + b"ASC-E1.17\0\0\0" +
            struct.pack(">HI", 0x7000 | (total - 16), 0x00000008) + bytes.fromhex(cid) +
            struct.pack(">HI", 0x7000 | (total - 38), 0x00000002) + name.ljust(64, b"\0") +
            b"\0\0\0\0" + struct.pack(">HIBB", 0x7000 | (total - 112), 0x00000001, 0, 0) +
            b"".join(struct.pack(">H", u) for u in universes))


def announced(program):
    """The universes that a console announces by universe discovery, on the page's JSON, and
    offered by the page's patch field; a malformed announcement changes nothing."""
    e.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    e.fake_transmitters(1)
    node = start_served_node(program, tempfile.mkdtemp(), "--patch", "1-1=sacn:1")
    s = sender()
    s.sendto(discovery([2, 1]), ("239.255.250.214", 5568))  # not ascending: dropped
    s.sendto(discovery([1, 7, 300]), ("239.255.250.214", 5568))
    wait_for(lambda: status()["announced"], "the announcement heard")
    said = status()["announced"]
    if said != [{"name": "'Console A'", "address": "127.0.0.1", "universes": [1, 7, 300]}]:
        sys.exit(f"FAIL the universes announced: {said}")
    print(f"ok announced: {said}")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)


def unplug(n):
    """Takes transmitter n out as the kernel does: its node and sysfs entry go, and udevd tells."""
    name, port = f"hidraw{n}", f"1-{n + 1}"
    os.unlink(f"/sys/class/hidraw/{name}")
    e.run("umount", "-l", f"/dev/{name}")  # the node may hold it open: as a device that went
    os.unlink(f"/dev/{name}")
    shutil.rmtree(f"/sys/devices/pci0000:00/usb1/{port}")
    e.announce_to_udev_monitors({
        "ACTION": "remove", "SEQNUM": "2", "SUBSYSTEM": "hidraw", "DEVNAME": f"/dev/{name}",
        "DEVPATH": f"/devices/pci0000:00/usb1/{port}/{port}:1.0/0003:04B4:F23F.000{n + 1}/hidraw/{name}",
        "MAJOR": "245", "MINOR": str(n)})


def unplugged(program):
    """One of two transmitters unplugged: its row stays, with its serial number and "unplugged",
    the line names it, and the other drives on; plugged in again, it is driven again."""
    e.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    terminals = []
    real_openpty = os.openpty
    os.openpty = lambda: terminals.append(real_openpty()) or terminals[-1]
    first, second = e.fake_transmitters(2)
    os.openpty = real_openpty
    os.makedirs("/run/udev", exist_ok=True)
    e.run("mount", "-t", "tmpfs", "tmpfs", "/run/udev")
    open("/run/udev/control", "w").close()  # udevd runs: its events come after its rules
    state = tempfile.mkdtemp()
    node = start_served_node(program, state, "--patch", "1-1=sacn:1", "--patch", "1-2=sacn:2")
    e.expect_line(node, "claimed the transmitter at /dev/hidraw1 (USB port 1-2)")
    unplug(1)
    e.expect_line(node, "released the transmitter at /dev/hidraw1 (USB port 1-2), serial number "
                  "TX0002: it was unplugged.")
    row = lambda port: next((t for t in status()["transmitters"] if t["port"] == port), None)
    wait_for(lambda: (row("1-2") or {}).get("state") == "unplugged", "the unplugged row stays")
    shown = row("1-2")
    if shown["serial"] != "TX0002" or shown["inputs"] != "sacn:2":
        sys.exit(f"FAIL the unplugged row: {shown}")
    universe_2 = next(u for u in status()["universes"] if u["universe"] == 2)
    if universe_2["transmitters"] != ["1-2 (unplugged)"]:
        sys.exit(f"FAIL universe 2 feeds: {universe_2['transmitters']}")
    print(f"ok unplugged, the row stays: {shown['port']} {shown['serial']} {shown['state']}")
    lines = status()["node"]["log"]
    if "Device is not found!" in lines:
        sys.exit(f"FAIL the window's line for one of several: {lines}")
    s = sender()
    s.sendto(e.e131([0, 5], 1, universe=1), ("239.255.0.1", 5568))
    expect_level_after_passes(first, e.level(2, 5), "the other transmitter drives on")
    e.plug(1, *terminals[1])
    e.announce_to_udev_monitors({
        "ACTION": "add", "SEQNUM": "3", "SUBSYSTEM": "hidraw", "DEVNAME": "/dev/hidraw1",
        "DEVPATH": "/devices/pci0000:00/usb1/1-2/1-2:1.0/0003:04B4:F23F.0002/hidraw/hidraw1",
        "MAJOR": "245", "MINOR": "1", "USEC_INITIALIZED": "1"})
    wait_for(lambda: (row("1-2") or {}).get("state") == "driving", "driven again once plugged in")
    print("ok plugged in again, driven again")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)


def descriptors(process):
    return len(os.listdir(f"/proc/{process.pid}/fd"))


def wait_for(condition, what, node=None):
    """Until the condition holds, looked at again each 20 ms; a guard fails the test if it never
    does (saying what the node holds, when given)."""
    deadline = time.monotonic() + e.GUARD_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            held = "" if node is None else ": " + ", ".join(
                os.readlink(f"/proc/{node.pid}/fd/{fd}") for fd in os.listdir(f"/proc/{node.pid}/fd"))
            sys.exit(f"FAIL {what}{held}")
        select.select([], [], [], 0.02)


def crowd(addresses, each, first=b""):
    """Connections from 127.0.0.2 on, `each` from each of `addresses`, that send `first`; those
    that the node took."""
    taken = []
    for n in range(addresses):
        for _ in range(each):
            c = socket.socket()
            c.bind((f"127.0.0.{2 + n}", 0))
            c.setblocking(False)
            try:
                c.connect(("127.0.0.1", 8512))
            except BlockingIOError:
                pass
            taken.append(c)
    poller = select.poll()
    for c in taken:
        poller.register(c, select.POLLOUT)
    poller.poll(1000 * e.GUARD_SECONDS)  # the first connected: the others follow or are dropped
    for c in taken:
        try:
            c.send(first)
        except OSError:
            pass
    return taken


def closed(c):
    """Whether the node has closed it: what it sent is read and dropped."""
    try:
        while True:
            data = c.recv(65536)
            if not data:
                return True
    except BlockingIOError:
        return False
    except OSError:
        return True


def until_closed(connections, what, trickle=None, done=None):
    """Until the node has closed every one (or `done` holds), each sent `trickle` again at every
    look."""
    def every_one_closed():
        for c in connections:
            if trickle and not closed(c):
                try:
                    c.send(trickle)
                except OSError:
                    pass
        return done() if done else all(closed(c) for c in connections)
    wait_for(every_one_closed, what)
    for c in connections:
        c.close()


def abuse(program):
    """What a venue's network may send: a table of abuses, each beside a well-behaved client that
    must be answered and a transmitter that must get its levels, and after each the node holds
    what it held before it."""
    e.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)
    first, = e.fake_transmitters(1)
    state = tempfile.mkdtemp()
    node = start_served_node(program, state, "--patch", "1-1=sacn:1")
    e.expect_reports(first, e.ANNOUNCE_512 * 2, "the transmitter announced")
    # What the node holds with no connection open: a connection just answered may still be
    # closing, so every comparison waits for the node to hold no more than this.
    baseline = descriptors(node)
    status()
    s = sender()
    sequence = 0

    def well_behaved(what):
        nonlocal sequence
        sequence += 1
        level = sequence % 255 + 1
        s.sendto(e.e131([level], sequence), ("239.255.0.1", 5568))
        e.expect_reports(first, e.level(1, level), f"levels reach the transmitter {what}")
        if status()["universes"][0]["levels"][:2] != f"{level:02x}":
            sys.exit(f"FAIL the page does not follow {what}")
        print(f"ok answered {what}")

    partial = b"GET /json/status HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    chunked = (b"POST /json/patch HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               b"Transfer-Encoding: chunked\r\n\r\n")
    events = b"GET /json/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    cases = [
        # (what, addresses, connections from each, first bytes, then at every look, held open)
        ("64 idle connections from 4 addresses", 4, 16, partial, None),
        ("96 connections from 6 addresses that send a byte at a time", 6, 16, partial, b"X"),
        ("800 connections from 200 addresses", 200, 4, partial, None),
        ("endless chunked bodies", 2, 8, chunked, b"1\r\nx\r\n"),
        ("bodies past the limit, as fast as they go", 2, 4, chunked, b"400\r\n" + b"x" * 1024 + b"\r\n"),
    ]
    for what, addresses, each, first_bytes, trickle in cases:
        connections = crowd(addresses, each, first_bytes)
        well_behaved(f"beside {what}")
        # More than the listening queue holds: the kernel drops some of them before the node sees
        # them, and those end by TCP's own time. The node holds none once it has closed its own.
        done = (lambda: descriptors(node) <= baseline) if len(connections) > 128 else None
        until_closed(connections, f"the node never closed {what}", trickle, done)
        well_behaved(f"once the node has closed {what}")
        wait_for(lambda: descriptors(node) <= baseline, f"descriptors left behind by {what}", node)

    # Streams whose browsers go: each frees its place, though nothing changes that would be sent.
    streams = crowd(4, 16, events)
    wait_for(lambda: all(b"data: " in c.recv(65536, socket.MSG_PEEK) if
                         select.select([c], [], [], 0)[0] else False for c in streams),
             "a stream's first event never came")
    for c in streams:
        c.close()
    wait_for(lambda: descriptors(node) <= baseline, "closed streams keep their places", node)
    well_behaved("after 64 streams were closed by their browsers")
    # Streams held open by more browsers than there are places: a newcomer still gets in.
    streams = crowd(5, 16, events)
    well_behaved("beside 80 streams held open")
    for c in streams:
        c.close()
    wait_for(lambda: descriptors(node) <= baseline, "held streams keep their places once closed",
             node)
    print(f"ok the node holds {descriptors(node)} descriptors, as before the abuse ({baseline})")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)



def address_later(program):
    """--http at an address that this computer has not yet, as at boot before DHCP: the node
    drives its transmitters meanwhile, says when the page is served, and follows the address as it
    goes and comes back. The browser is a second host, joined by a veth pair."""
    e.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    first, = e.fake_transmitters(1)
    os.environ["STATE_DIRECTORY"] = tempfile.mkdtemp()
    node = e.start_node(program, "--patch", "1-1=sacn:1", "--http", "192.0.2.1:8512")
    e.expect_line(node, "the page is served at http://192.0.2.1:8512/ once this computer has "
                  "192.0.2.1, which it has not yet; the transmitters are driven meanwhile.")
    e.expect_reports(first, e.ANNOUNCE_512 * 2, "the transmitter announced")
    s = sender()
    s.sendto(e.e131([5], 1), ("239.255.0.1", 5568))
    e.expect_reports(first, e.level(1, 5), "levels reach the transmitter before the page's address")
    e.peer_host()
    for round_ in range(2):
        e.run("ip", "addr", "add", "192.0.2.1/24", "dev", "veth0")
        e.run("ip", "link", "set", "veth0", "up")
        e.expect_line(node, "serving the page at http://192.0.2.1:8512/")
        answer = subprocess.run(["ip", "netns", "exec", "peer", "python3", "-c", PEER_GET,
                                 "192.0.2.1", str(e.GUARD_SECONDS)],
                                capture_output=True, check=True).stdout
        if not answer.startswith(b"HTTP/1.1 200") or b'"levels":"05' not in answer:
            sys.exit(f"FAIL the page at the address that came: {answer[:200]!r}")
        print(f"ok the other host reads the page once the address came ({round_ + 1} of 2)")
        e.run("ip", "addr", "del", "192.0.2.1/24", "dev", "veth0")
        e.expect_line(node, "this computer no longer has 192.0.2.1: the page is served there again "
                      "once it comes back.")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)


PEER_GET = """
import socket, sys
with socket.create_connection((sys.argv[1], 8512), timeout=float(sys.argv[2])) as c:
    c.sendall(f"GET /json/status HTTP/1.1\\r\\nHost: {sys.argv[1]}:8512\\r\\n\\r\\n".encode())
    answer = b""
    while chunk := c.recv(65536):
        answer += chunk
sys.stdout.buffer.write(answer)
"""


PEER_REQUEST = """
import socket, sys
method, path, host, token, body, guard = sys.argv[1:7]
headers = f"Host: {host}\\r\\nContent-Length: {len(body)}\\r\\n"
if token:
    headers += f"X-Token: {token}\\r\\n"
with socket.create_connection(("192.0.2.1", 8512), timeout=float(guard)) as c:
    c.sendall(f"{method} {path} HTTP/1.1\\r\\n{headers}\\r\\n{body}".encode())
    answer = b""
    while chunk := c.recv(65536):
        answer += chunk
sys.stdout.buffer.write(answer)
"""


def from_peer(method, path, host, token="", body=""):
    """A request from the second host: its status and its answer, headers and all."""
    answer = subprocess.run(["ip", "netns", "exec", "peer", "python3", "-c", PEER_REQUEST, method,
                             path, host, token, body, str(e.GUARD_SECONDS)],
                            capture_output=True, check=True).stdout
    return int(answer.split(b" ")[1]), answer


def names_and_look_only(program):
    """--http-name and --look-only, from a second host on the venue's network: the page answers
    to the name given, a foreign name gets a short page that lists the names it answers to, and
    the network may read but not steer, while this computer may."""
    e.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    (device,) = e.fake_transmitters(1)
    state = tempfile.mkdtemp()
    os.environ["STATE_DIRECTORY"] = state
    e.peer_host()
    e.address_veth0()
    node = e.start_node(program, "--patch", "1-1=sacn:1", "--http", "0.0.0.0:8512",
                        "--http-name", "rigpi.lan,Stage.Local", "--look-only")
    e.expect_line(node, "serving the page at http://0.0.0.0:8512/")
    e.expect_reports(device, e.ANNOUNCE_512 * 2, "announced")
    token = open(f"{state}/token").read()
    take = "transmitter=1-1&take=1"
    for (method, path, host, secret, body), expected, said in [
            (("GET", "/json/status", "rigpi.lan:8512", "", ""), 200, b'"transmitters"'),
            (("GET", "/json/status", "stage.local", "", ""), 200, b'"transmitters"'),
            (("GET", "/", "evil.example:8512", "", ""), 421, b"This node answers to rigpi.lan, stage.local, "),
            (("GET", "/json/status", "evil.example", "", ""), 421, b"rigpi.lan, stage.local, "),
            (("POST", "/json/console", "rigpi.lan", token, take), 403, b"--look-only"),
            (("POST", "/json/patch", "192.0.2.1", token, "transmitter=1-1&inputs=sacn%3A2"), 403,
             b"only from its own computer")]:
        code, answer = from_peer(method, path, host, secret, body)
        if code != expected or said not in answer:
            sys.exit(f"FAIL {method} {path} Host {host} from the network: {answer[:400]!r}")
    print("ok the network reads by the names given, is told the names, and cannot steer")
    code, answer = request("POST", "/json/console", PAGE, token, take.encode())
    if code != 200 or not status()["transmitters"][0]["console"]:
        sys.exit(f"FAIL this computer could not take the console: {code} {answer!r}")
    print("ok this computer steers")
    stray = e.read_exactly_nonblocking(device)
    if stray:
        sys.exit(f"FAIL a refused request reached the transmitter: {stray.hex(' ')}")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)


def levels_until(device, channel, level, what):
    """Level reports of a channel, until it reaches `level`; the levels it went through."""
    seen = []
    while not seen or seen[-1] != level:
        report = e.read_exactly(device, 4)
        if len(report) != 4:
            sys.exit(f"FAIL {what}: channel {channel} went through {seen}, never {level}")
        if report[1] & 0xF8 == 0x08 and ((report[1] & 1) << 8 | report[2]) + 1 == channel:
            seen.append(report[3])
    print(f"ok {what}: channel {channel} through {seen}")
    return seen


def phone(program, screenshot=None):
    """On a phone's screen, by touch: no sideways scrolling; the console sends nothing until the
    transmitter is taken, and only with the token; a fader dragged by a thumb, a keypad line and a
    channel check reach the device, ahead of the network; release gives the network its channels
    back."""
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.support.ui import WebDriverWait

    e.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    (device,) = transmitters_beside_chromium(1)
    state = tempfile.mkdtemp()
    node = start_served_node(program, state, "--patch", "1-1=sacn:1")
    e.expect_reports(device, e.ANNOUNCE_512 * 2, "announced")
    token = open(f"{state}/token").read()
    s = sender()
    s.sendto(e.e131([100, 0, 0, 0, 0, 0, 40], 1, universe=1, name=b"Console A"), ("239.255.0.1", 5568))
    e.expect_reports(device, e.level(1, 100) + e.level(7, 40), "the network's look")

    browser = chromium(phone=True)
    try:
        wait = WebDriverWait(browser, e.GUARD_SECONDS,
                             ignored_exceptions=[StaleElementReferenceException])
        browser.get(f"http://{PAGE}/")
        take = lambda: browser.find_element(By.CSS_SELECTOR, ".console > button")
        wait.until(lambda _: take().is_displayed())
        sideways = lambda: browser.execute_script(
            "return [document.documentElement.scrollWidth, window.innerWidth]")
        width, screen = sideways()
        if screen != 390 or width > screen:
            sys.exit(f"FAIL the page at a phone's width: {width} wide on a screen of {screen}")
        print(f"ok no sideways scrolling at {screen} pixels")
        # Without the token: refused, said, and nothing sent.
        take().click()
        say = lambda: browser.find_element(By.CSS_SELECTOR, ".console-answer").text
        wait.until(lambda _: "token" in say())
        if status()["transmitters"][0]["console"]:
            sys.exit("FAIL the console was taken without the token")
        print(f"ok without the token: {say()!r}")
        code, _ = request("POST", "/json/console", PAGE, None, b"transmitter=1-1&take=1")
        if code != 403:
            sys.exit(f"FAIL a second browser without the token took the console: {code}")

        # The pairing link that the administrator's QR code carries: the browser may steer from
        # now on, and the token leaves its address bar and history.
        browser.get(f"http://{PAGE}/#pair={token}")
        steering = lambda: browser.find_element(By.ID, "steering").text
        wait.until(lambda _: steering() == "This browser may steer and patch.")
        if token in browser.current_url or token in browser.execute_script("return document.cookie"):
            sys.exit(f"FAIL the token stayed where a page can read it: {browser.current_url}")
        print("ok paired by the link; the token is in neither the address nor a cookie it can read")
        wait.until(lambda _: take().is_displayed())
        take().click()
        wait.until(lambda _: status()["transmitters"][0]["console"])
        faders = lambda: browser.find_elements(By.CSS_SELECTOR, ".faders input[type=range]")
        wait.until(lambda _: faders()[0].is_displayed() and faders()[0].is_enabled())
        if sideways()[0] > 390:
            sys.exit(f"FAIL the console at a phone's width: {sideways()[0]} wide")
        print("ok taken, the console fits the phone's width")
        stray = e.read_exactly_nonblocking(device)
        if stray:
            sys.exit(f"FAIL taking the transmitter sent levels: {stray.hex(' ')}")

        # A thumb drags fader 1 to its end: by touch events, as a phone sends them.
        box = browser.execute_script(
            "arguments[0].scrollIntoView({block: 'center'});"
            "const r = arguments[0].getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height, window.scrollX, window.scrollY];", faders()[0])
        left, top, w, h, scroll_x, scroll_y = box
        y = top + h / 2
        touch = lambda kind, x: browser.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [] if kind == "touchEnd" else [{"x": x, "y": y}]})
        touch("touchStart", left + 4)
        for step in range(1, 12):  # the last past the end, where the thumb leaves the track
            touch("touchMove", left + 4 + (w - 4) * step / 10)
        touch("touchEnd", 0)
        seen = levels_until(device, 1, 255, "the fader dragged by touch")
        if len(seen) < 2 or seen != sorted(seen):
            sys.exit(f"FAIL the fader's levels on the way: {seen}")
        after = browser.execute_script("return [window.scrollX, window.scrollY]")
        if after != [scroll_x, scroll_y]:
            sys.exit(f"FAIL dragging the fader moved the page: {[scroll_x, scroll_y]} to {after}")
        print("ok the page stayed where it was while the thumb moved the fader")
        # The network changes channel 1: the console holds it.
        s.sendto(e.e131([90, 0, 0, 0, 0, 0, 41], 2, universe=1, name=b"Console A"),
                 ("239.255.0.1", 5568))
        e.expect_reports(device, e.level(7, 41), "the network's change reaches channel 7 only")

        # A keypad line, by its keys.
        keys = lambda: {b.text: b for b in browser.find_elements(By.CSS_SELECTOR, ".keys button")}
        for key in ("2", "THRU", "3", "@", "5", "0", "ENTER"):
            keys()[key].click()
        e.expect_reports(device, e.level(2, 128) + e.level(3, 128), "2 THRU 3 @ 50")
        for key in ("@", "FULL", "ENTER"):  # the channels of the line before
            keys()[key].click()
        e.expect_reports(device, e.level(2, 255) + e.level(3, 255), "@ FULL")

        # Channel check: 5 at full, the others given back; then the next one.
        checked = browser.find_element(By.CSS_SELECTOR, ".check input")
        checked.clear()
        checked.send_keys("5")
        browser.find_element(By.XPATH, "//div[@class='check']/button[text()='Check']").click()
        e.expect_reports(device, e.level(1, 90) + e.level(2, 0) + e.level(3, 0) + e.level(5, 255),
                         "channel 5 checked, the others back to the network")
        browser.find_element(By.CSS_SELECTOR, ".check button[aria-label='Check the next channel']").click()
        e.expect_reports(device, e.level(5, 0) + e.level(6, 255), "the next channel checked")
        wait.until(lambda _: browser.find_elements(By.CSS_SELECTOR, ".grid span")[5]
                   .get_attribute("data-source") == "C")
        if screenshot:
            browser.execute_script("document.querySelector('.console').scrollIntoView()")
            browser.save_screenshot(screenshot)
        # Release: the network's levels come back.
        take().click()
        e.expect_reports(device, e.level(6, 0), "released: channel 6 back to the network")
        wait.until(lambda _: not status()["transmitters"][0]["console"])
        s.sendto(e.e131([91, 0, 0, 0, 0, 0, 41], 3, universe=1, name=b"Console A"),
                 ("239.255.0.1", 5568))
        e.expect_reports(device, e.level(1, 91), "the network drives channel 1 again")
        print("ok released: the network has every channel again")
        # Every browser forgotten: this one may look, not steer.
        browser.find_element(By.ID, "revoke").click()
        wait.until(lambda _: steering().startswith("This browser may look."))
        take().click()
        wait.until(lambda _: "token" in say())
        if status()["transmitters"][0]["console"]:
            sys.exit("FAIL a forgotten browser took the console")
        print(f"ok forgotten, the phone cannot steer: {say()!r}")
    finally:
        browser.quit()
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)


def spki_pin(der):
    """The base64 SHA-256 of a certificate's subjectPublicKeyInfo, as Chromium pins a key: the
    seventh field of the tbsCertificate (the sixth where the version is left out)."""
    def tlv(at):
        length, start = der[at + 1], at + 2
        if length & 0x80:
            count = length & 0x7F
            length, start = int.from_bytes(der[start:start + count], "big"), start + count
        return start, start + length
    body, _ = tlv(0)
    at, end = tlv(body)
    fields = []
    while at < end:
        fields.append((at, tlv(at)[1]))
        at = fields[-1][1]
    first, last = fields[6 if der[fields[0][0]] == 0xA0 else 5]
    return base64.b64encode(hashlib.sha256(der[first:last]).digest()).decode()


def https_request(method, path, context, host="127.0.0.1", token=None, cookie=None, source="127.0.0.1"):
    """One request over HTTPS, the certificate checked against `context`'s: the status, the
    headers and the body."""
    connection = http.client.HTTPSConnection(host, 8512, context=context, timeout=e.GUARD_SECONDS,
                                             source_address=(source, 0))
    headers = {"Host": PAGE}
    if token:
        headers["X-Token"] = token
    if cookie:
        headers["Cookie"] = cookie
    connection.request(method, path, headers=headers)
    response = connection.getresponse()
    answer = response.status, response.getheaders(), response.read()
    connection.close()
    return answer


def https(program):
    """The page over HTTPS only: a certificate made in the state folder at the first start and kept,
    or one given by path; Python's ssl and Chromium at a phone's size check it and steer through it;
    a plain request is told where the page is; handshakes that never come keep nobody out."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    e.run("ip", "route", "add", "239.255.0.0/16", "dev", "lo")
    (device,) = transmitters_beside_chromium(1)
    state = tempfile.mkdtemp()
    os.environ["STATE_DIRECTORY"] = state
    node = e.start_node(program, "--patch", "1-1=sacn:1", "--http", PAGE, "--https")
    e.expect_line(node, f"made the page's certificate, for ")
    serving = e.expect_line(node, "serving the page at https://127.0.0.1:8512/ (its certificate "
                            f"{state}/certificate.pem, SHA-256 fingerprint ")
    fingerprint = re.search(r"fingerprint ([0-9A-F:]{95})\)", serving).group(1)
    e.expect_reports(device, e.ANNOUNCE_512 * 2, "announced")
    # What the node holds before any request: one that was just answered may still be closing.
    before = descriptors(node)
    token = open(f"{state}/token").read()
    if oct(os.stat(f"{state}/key.pem").st_mode & 0o777) != "0o600":
        sys.exit("FAIL the key may be read by others")

    # Python's ssl, trusting only the node's certificate: by address and by name.
    context = ssl.create_default_context(cafile=f"{state}/certificate.pem")
    for host in ("127.0.0.1", "localhost"):
        code, _, body = https_request("GET", "/json/status", context, host)
        if code != 200 or "transmitters" not in json.loads(body):
            sys.exit(f"FAIL /json/status over HTTPS at {host}: {code}")
    with socket.create_connection(("127.0.0.1", 8512)) as plain, \
            context.wrap_socket(plain, server_hostname="127.0.0.1") as tls:
        seen = hashlib.sha256(tls.getpeercert(binary_form=True)).hexdigest().upper()
        if ":".join(seen[i:i + 2] for i in range(0, 64, 2)) != fingerprint:
            sys.exit(f"FAIL the node said fingerprint {fingerprint}, its certificate has {seen}")
    print("ok over HTTPS, by address and name, with the certificate whose fingerprint the node said")

    # A browser that was given the address without https:// is told where the page is.
    code, body = request("GET", "/")
    if code != 400 or b"served over HTTPS only" not in body:
        sys.exit(f"FAIL a plain request: {code} {body!r}")
    print(f"ok a plain request: {code} {body.decode().strip()!r}")

    # Pairing over HTTPS: the cookie goes over HTTPS only.
    code, headers, _ = https_request("POST", "/json/pair", context, token=token)
    cookie = dict(headers).get("Set-Cookie", "")
    attributes = {a.strip() for a in cookie.split(";")}
    if code != 200 or not {"Secure", "HttpOnly", "SameSite=Strict"} <= attributes:
        sys.exit(f"FAIL pairing over HTTPS: {code} Set-Cookie: {cookie!r}")
    print("ok paired over HTTPS: the cookie is Secure")

    # Handshakes that never come, from ten addresses, more than the node keeps: the newest give
    # the oldest's places, and a well-behaved client still gets in.
    idle = crowd(10, 16)
    wait_for(lambda: descriptors(node) >= before + 100, "the idle connections held", node)
    code, _, _ = https_request("GET", "/json/status", context)
    if code != 200:
        sys.exit(f"FAIL beside {len(idle)} idle handshakes: {code}")
    held = descriptors(node) - before
    for c in idle:
        c.close()
    wait_for(lambda: descriptors(node) == before, "every idle connection closed", node)
    print(f"ok beside {len(idle)} handshakes that never came, a client got in; they held {held} "
          "descriptors, and none once gone")

    # Chromium at a phone's size, trusting the node's key alone: paired by the link, it steers.
    der = ssl.PEM_cert_to_DER_cert(open(f"{state}/certificate.pem").read())
    browser = chromium(phone=True, trusted_key=spki_pin(der))
    try:
        wait = WebDriverWait(browser, e.GUARD_SECONDS)
        browser.get(f"https://{PAGE}/#pair={token}")
        steering = lambda: browser.find_element(By.ID, "steering").text
        wait.until(lambda _: steering() == "This browser may steer and patch.")
        wait.until(lambda _: len(browser.find_elements(By.CSS_SELECTOR, ".grid span")) == 512)
        post = """const done = arguments[arguments.length - 1];
            fetch('/json/console', {method: 'POST', body: new URLSearchParams(arguments[0])})
              .then(r => done(r.status), () => done(0));"""
        for fields in ({"transmitter": "1-1", "take": "1"},
                       {"transmitter": "1-1", "line": "1 THRU 2 @ FULL"}):
            code = browser.execute_async_script(post, fields)
            if code != 200:
                sys.exit(f"FAIL Chromium's console over HTTPS: {fields} answered {code}")
        e.expect_reports(device, e.level(1, 255) + e.level(2, 255), "Chromium steered over HTTPS")
        wait.until(lambda _: browser.find_elements(By.CSS_SELECTOR, ".grid span")[1]
                   .get_attribute("data-source") == "C")
        print("ok Chromium's page watches the node over HTTPS")
    finally:
        browser.quit()
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)

    # The next start keeps the certificate.
    node = e.start_node(program, "--patch", "1-1=sacn:1", "--http", PAGE, "--https")
    again = e.expect_line(node, "serving the page at https://")
    if fingerprint not in again:
        sys.exit(f"FAIL the certificate was made anew: {again}")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)
    print("ok the next start serves the same certificate")

    # One given by path; a key that is not the certificate's is refused, and said.
    other = tempfile.mkdtemp()
    os.environ["STATE_DIRECTORY"] = other
    node = e.start_node(program, "--http", PAGE, "--https")  # makes a key of its own there
    e.expect_line(node, "serving the page at https://")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)
    node = e.start_node(program, "--http", PAGE, "--https-certificate", f"{state}/certificate.pem",
                        "--https-key", f"{state}/key.pem")
    given = e.expect_line(node, f"serving the page at https://127.0.0.1:8512/ (its certificate "
                          f"{state}/certificate.pem, SHA-256 fingerprint {fingerprint})")
    code, _, _ = https_request("GET", "/json/status", context)
    if code != 200:
        sys.exit(f"FAIL the given certificate: {code}")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)
    node = e.start_node(program, "--http", PAGE, "--https-certificate", f"{state}/certificate.pem",
                        "--https-key", f"{other}/key.pem")
    e.expect_line(node, f"cannot serve the page over HTTPS: {state}/certificate.pem: not a "
                  "certificate and its key in PEM")
    e.expect_exit(node, 1)
    print("ok a given certificate is served; one with another's key is refused")


def private(program):
    """--private: the page itself, /json/me and pairing stay open; the node's view needs a paired
    browser or the token."""
    state = tempfile.mkdtemp()
    node = start_served_node(program, state, "--private")
    token = open(f"{state}/token").read()
    checks = [("GET", "/", None, None, 200), ("GET", "/json/status", None, None, 403),
              ("GET", "/json/events", None, None, 403), ("GET", "/json/me", None, None, 200),
              ("GET", "/json/status", token, None, 200)]
    for method, path, given, cookie, expected in checks:
        code, body = request(method, path, token=given, cookie=cookie)
        if code != expected:
            sys.exit(f"FAIL --private: {method} {path} {'with' if given else 'without'} the token: "
                     f"{code}, expected {expected}: {body[:200]!r}")
    if json.loads(request("GET", "/json/me")[1])["look"]:
        sys.exit("FAIL --private: a browser that is not paired may look")
    cookie = pair_cookie(token)
    code, body = request("GET", "/json/status", cookie=cookie)
    if code != 200 or not json.loads(request("GET", "/json/me", cookie=cookie)[1])["look"]:
        sys.exit(f"FAIL --private: a paired browser may not look: {code}")
    print("ok --private: only a paired browser or the token reads the node's view")
    node.send_signal(signal.SIGTERM)
    e.expect_exit(node, 0)


CASES = {"json": json_interface, "page": page, "abuse": abuse, "address-later": address_later,
         "unplugged": unplugged, "port-settings": port_settings, "announced": announced,
         "phone": phone, "names-and-look-only": names_and_look_only, "https": https,
         "private": private}

if __name__ == "__main__":
    program, case = sys.argv[1], sys.argv[2]
    e.run("ip", "link", "set", "lo", "up")
    try:
        CASES[case](os.path.abspath(program), *sys.argv[3:])
    finally:
        for process in e.STARTED:
            if process.poll() is None:
                process.kill()
                process.wait()
    print(f"web {case}: passed")
