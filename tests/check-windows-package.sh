#!/usr/bin/env bash
# Checks the Windows zip, then installs the installer's program silently under Wine, checks what
# it put where, uninstalls it and checks that nothing is left. Runs in the Wine prefix and on the
# display that the caller sets.
set -euo pipefail
installer=$1
zip=$2
wine=/usr/lib/wine/wine64
fail() {
  echo "FAIL $*"
  exit 1
}

# grep reads from a process substitution wherever it ends early: under pipefail, the writer that its
# early end kills would fail the pipe.
grep -q ' usb-transmitter.exe$' <(unzip -l "$zip") ||
  fail "the zip holds no usb-transmitter.exe"
echo "ok the zip holds usb-transmitter.exe"

"$wine" "$installer" /S
dir="$WINEPREFIX/drive_c/Program Files/USB transmitter"
link="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/USB transmitter.lnk"
[ -f "$dir/usb-transmitter.exe" ] || fail "no program under Program Files"
[ -f "$dir/uninstall.exe" ] || fail "no uninstaller"
[ -f "$link" ] || fail "no Start-menu entry"
grep -qxF 'C:\Program Files\USB transmitter\usb-transmitter.exe' <(strings "$link") ||
  fail "the Start-menu entry names another program"
grep -q 'uninstall.exe' <("$wine" reg query \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\usb-transmitter' /v UninstallString) ||
  fail "Apps & features does not list it"
echo "ok installed: the program, the Start-menu entry and the uninstaller, listed for removal"

# The uninstaller runs a copy of itself from the temporary folder and ends at once; the Wine
# server ends once every program in the prefix has.
"$wine" "$dir/uninstall.exe" /S
/usr/lib/wine/wineserver -w
[ ! -e "$link" ] || fail "the Start-menu entry is still there after uninstalling"
[ ! -e "$dir" ] || fail "the program's folder is still there after uninstalling"
if "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\usb-transmitter' \
  >/dev/null 2>&1; then
  fail "the uninstall entry is still there"
fi
echo "ok uninstalled: nothing is left"
