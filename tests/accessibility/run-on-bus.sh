#!/usr/bin/env bash
# Runs read_tree.py against PROGRAM on a display of its own, in a private D-Bus session with its own
# accessibility bus; skips (77) where these cannot be had.
set -euo pipefail
program=$1
here=$(dirname "$0")
for tool in Xvfb xprop dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "pyatspi is missing: skipped"; exit 77; }

# Xvfb picks a free display and names it once it takes connections.
coproc XVFB { exec Xvfb -displayfd 1 -noreset -screen 0 800x600x24 -nolisten tcp 2>/dev/null; }
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
read -r number <&"${XVFB[0]}"
export DISPLAY=:$number
# The session's accessibility bus, started at once rather than on the first request.
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  /usr/bin/python3 "$0" "$1"
  status=$?
  kill $launcher 2>/dev/null
  exit $status' "$here/read_tree.py" "$program"
