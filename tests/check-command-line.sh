#!/usr/bin/env bash
# The command line as a user meets it, with no display: a bad option or value gets one line on
# stderr that says what is wrong and one that says where to look, and exit status 2, before any
# window or network socket; --help and --version answer.
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

run() {
  # LeakSanitizer cannot run under ptrace.
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ASAN_OPTIONS=detect_leaks=0 \
    strace -f -qq -e trace=socket -o "$work/trace" "$program" "$@" >"$work/out" 2>"$work/err"
}

while IFS= read -r line; do
  [ -z "$line" ] && continue
  read -ra arguments <<<"$line"
  run "${arguments[@]}"
  status=$?
  lines=$(wc -l <"$work/err")
  if [ "$status" -ne 2 ] || [ "$lines" -ne 2 ] || grep -q AF_INET "$work/trace" ||
    [ "$(tail -n 1 "$work/err")" != "Try 'usb-transmitter --help'." ]; then
    echo "FAIL '$line': status $status, $lines lines on stderr:"
    cat "$work/err" "$work/trace"
    failed=1
  else
    echo "ok '$line': $(head -n 1 "$work/err")"
  fi
done <<'CASES'
--sacn 0
--sacn 64000
--sacn one
--sacn 1x
--sacn
--artnet -1
--artnet 32768
--artnet 0x10
--frobnicate
--sacn 1 stray
--bind 127.0.0.1
--sacn 1 --bind 127.0.0.256
--artnet 0 --bind no-such-interface
--headless
--headless --bind 127.0.0.1
--sacn 1 --packet-size 1
--packet-size 513
--headless --sacn 1 --packet-size 23
--headless --artnet 1 --packet-size 513
--headless --artnet 1 --packet-size
--headless --sacn 1 --device
--headless --sacn 1 --device=
--patch 1-1=sacn:1
--headless --patch 1-1
--headless --patch =sacn:1
--headless --patch 1-1=sacn:0
--headless --patch 1-1=artnet:32768
--headless --patch 1-1=sacn:1,sacn:2
--headless --patch 1-1=sacn:1,
--headless --patch 1-1=dmx:1
--headless --patch 1-1=sacn:1/0-10
--headless --patch 1-1=sacn:2/1-256@300
--headless --patch 1-1=sacn:1/1-256,sacn:2/200-300
--headless --patch 1-1=sacn:1 --patch 1-1=artnet:2
--headless --sacn 1 --patch 1-1=sacn:2
--headless --sacn 1 --look-only
--headless --sacn 1 --http-name rigpi.lan
--headless --http 127.0.0.1:8512 --http-name rigpi.lan:80
--headless --http 127.0.0.1:8512 --http-name rigpi.lan,,x
--headless --sacn 1 --park =12@255
--install-service --sacn 1
--remove-service
--service --sacn 1
CASES

run --help
# In the tool's own words throughout: none of a command-line library's stock phrases.
if [ $? -ne 0 ] || ! grep -q -- "--sacn <universe>" "$work/out" || grep -q "Displays" "$work/out"; then
  echo "FAIL --help"; cat "$work/out" "$work/err"; failed=1
else
  echo "ok --help"
fi
run --version
if [ $? -ne 0 ] || ! grep -qx "usb-transmitter [0-9.]*" "$work/out"; then
  echo "FAIL --version"; cat "$work/out" "$work/err"; failed=1
else
  echo "ok --version: $(cat "$work/out")"
fi
# Each option once in the help.
run --help
if [ "$(grep -c -- '^  --http ' "$work/out")" != 1 ]; then
  echo "FAIL --help lists --http other than once"; cat "$work/out"; failed=1
fi

# The node alone speaks as the node: its help is its own, its messages name it, and it lists the
# transmitters as its options file tells the user to.
program=$(dirname "$program")/usb-transmitter-node
run
if [ $? -ne 2 ] || [ "$(head -n 1 "$work/err")" != "usb-transmitter-node: the node needs --sacn, --artnet, --patch or --http: without them it has nothing to do." ] ||
  [ "$(tail -n 1 "$work/err")" != "Try 'usb-transmitter-node --help'." ]; then
  echo "FAIL the node without options"; cat "$work/err"; failed=1
else
  echo "ok the node without options: $(head -n 1 "$work/err")"
fi
run --list-devices
if [ $? -ne 0 ] || grep -q "needs" "$work/err"; then
  echo "FAIL the node's --list-devices"; cat "$work/err"; failed=1
else
  echo "ok the node's --list-devices: $(cat "$work/out" "$work/err")"
fi
run --help
if [ $? -ne 0 ] || grep -qi -- "--headless\|its window" "$work/out" ||
  [ "$(grep -c -- '^  --http ' "$work/out")" != 1 ] || ! grep -q -- "--patch <id>" "$work/out"; then
  echo "FAIL the node's --help"; cat "$work/out"; failed=1
else
  echo "ok the node's --help is its own"
fi
run --version
if [ $? -ne 0 ] || ! grep -qx "usb-transmitter-node [0-9.]*" "$work/out"; then
  echo "FAIL the node's --version"; cat "$work/out"; failed=1
fi
exit $failed
