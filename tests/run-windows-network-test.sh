#!/usr/bin/env bash
# run-windows-network-test.sh PREFIX PROGRAM: runs a Windows test program under Wine in a private
# network namespace with its loopback up. Wine makes its sockets in its server process, so the
# program gets a Wine server of its own, started inside the namespace, on a copy of the prepared
# prefix, which no Wine server runs in. Skips (77) where no namespace can be made.
set -euo pipefail
prefix=$1
program=$2
unshare -n true 2>/dev/null || {
  echo "no namespaces here: skipped"
  exit 77
}
# A copy for each test program, as such tests run side by side.
copy=${prefix%-ready}-$(basename "$program" .exe)
rm -rf "$copy"
cp -a "$prefix" "$copy"
exec unshare -n sh -c 'ip link set lo up && WINEPREFIX="$1" exec /usr/lib/wine/wine64 "$2"' \
  sh "$copy" "$program"
