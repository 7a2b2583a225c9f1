#!/usr/bin/env bash
# Checks the udev rule with udev itself: `udevadm verify` where udev has it, else udevadm test with
# the rule as the only local rule, in a private mount namespace so that the system is untouched.
set -euo pipefail
rule=$1
name=$(basename "$rule")

# uaccess is applied by 73-seat-late.rules: a rule that sets the tag must come before it.
[[ "$name" < "73-seat-late.rules" ]] || { echo "$name sorts after 73-seat-late.rules"; exit 1; }
grep -q 'TAG+="uaccess"' "$rule" || { echo "$name sets no uaccess tag"; exit 1; }
# The service's group may write too, and nobody else: never a mode that opens the node to all.
grep -q 'GROUP="plugdev", MODE="0660"' "$rule" || { echo "$name does not give the node to plugdev alone"; exit 1; }
if grep -Eq 'MODE="0?6[0-7][1-7]"' "$rule"; then echo "$name opens the node to everybody"; exit 1; fi

command -v udevadm >/dev/null || { echo "udevadm is not installed"; exit 77; }
if udevadm verify --help >/dev/null 2>&1; then
  exec udevadm verify --resolve-names=never "$rule"
fi
if ! unshare -m true 2>/dev/null; then
  echo "neither udevadm verify nor a private mount namespace is available"
  exit 77
fi
output=$(unshare -m sh -c '
  mount -t tmpfs tmpfs /etc/udev/rules.d &&
  cp "$1" /etc/udev/rules.d/ &&
  udevadm test /devices/virtual/mem/null 2>&1' sh "$rule")
grep -q "Reading rules file: /etc/udev/rules.d/$name" <<<"$output" ||
  { echo "udev did not read $name"; exit 1; }
if grep "^/etc/udev/rules.d/$name:" <<<"$output"; then exit 1; fi
echo "udev reads $name without complaint"
