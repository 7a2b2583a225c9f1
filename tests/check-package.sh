#!/usr/bin/env bash
# Builds the Debian packages, the node's and the window's, unpacks them into a temporary root, and
# checks that every file is in its package and place, that the node's package pulls in no
# graphical library, that the desktop entry and the metainfo validate, and that the maintainer
# scripts stay quiet where udev does not run.
set -euo pipefail
build=$1
id=org.usbtransmitter.UsbTransmitter
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
node=$(ls "$work"/out/usb-transmitter-node_*.deb)
deb=$(ls "$work"/out/usb-transmitter_*.deb)
dpkg-deb -x "$node" "$work/root"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$node" "$work/control"

status=0
in_package() {
  local package=$1
  shift
  local listing
  listing=$(dpkg-deb -c "$package" | awk '{print $6}')
  for file in "$@"; do
    grep -qx "./$file" <<<"$listing" || { echo "missing from $(basename "$package"): /$file"; status=1; }
  done
}
in_package "$node" usr/bin/usb-transmitter-node \
  usr/lib/udev/rules.d/70-usb-transmitter.rules \
  usr/lib/systemd/system/usb-transmitter.service etc/default/usb-transmitter \
  usr/lib/sysusers.d/usb-transmitter.conf \
  usr/share/doc/usb-transmitter-node/copyright \
  usr/share/doc/usb-transmitter-node/changelog.gz \
  usr/share/man/man1/usb-transmitter-node.1.gz
in_package "$deb" usr/bin/usb-transmitter \
  usr/share/applications/$id.desktop \
  usr/share/icons/hicolor/scalable/apps/$id.svg \
  usr/share/metainfo/$id.metainfo.xml \
  usr/share/doc/usb-transmitter/copyright \
  usr/share/doc/usb-transmitter/changelog.gz \
  usr/share/doc/usb-transmitter/README.md.gz \
  usr/share/man/man1/usb-transmitter.1.gz
grep -qx /etc/default/usb-transmitter "$work/control/conffiles" ||
  { echo "/etc/default/usb-transmitter is not a conffile"; status=1; }
for binary in usb-transmitter usb-transmitter-node; do
  [ -x "$work/root/usr/bin/$binary" ] || { echo "/usr/bin/$binary is not executable"; status=1; }
done

depends=$(dpkg-deb -f "$deb" Depends)
for package in usb-transmitter-node libqt6widgets6 libqt6gui6 libqt6core6 libudev1 fonts-liberation2; do
  grep -q "\b$package\b" <<<"$depends" || { echo "Depends lacks $package: $depends"; status=1; }
done
# The node's package, and everything that it pulls in, holds no graphical library.
graphical='qt|libgl|libopengl|libx11|libxcb|wayland|libegl|fontconfig'
node_depends=$(dpkg-deb -f "$node" Depends)
for package in libudev1 libmicrohttpd12 libgnutls30; do
  grep -q "\b$package\b" <<<"$node_depends" || { echo "the node's Depends lacks $package"; status=1; }
done
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $(sed 's/([^)]*)//g; s/,/ /g' <<<"$node_depends") 2>/dev/null |
  grep -v '^ ' | sort -u)
[ -n "$closure" ] || { echo "the node's dependencies could not be looked up"; status=1; }
if grep -Ei "$graphical" <<<"$closure"; then
  echo "the node's package pulls in a graphical library"
  status=1
fi

# Wayland sessions need Qt's Wayland platform, and the installed icon Qt's SVG plugins.
recommends=$(dpkg-deb -f "$deb" Recommends)
for package in qt6-wayland libqt6svg6; do
  grep -q "\b$package\b" <<<"$recommends" || { echo "Recommends lacks $package: $recommends"; status=1; }
done

desktop-file-validate "$work/root/usr/share/applications/$id.desktop" || status=1
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" || status=1
grep -q '<modalias>usb:v04B4pF23F\*</modalias>' "$work/root/usr/share/metainfo/$id.metainfo.xml" ||
  { echo "the metainfo does not provide the transmitter's modalias"; status=1; }
# Lighting users search for DMX, sACN and Art-Net; the entry and the metainfo agree on the
# category, and the manual page has what a user looks for in one.
desktop=$work/root/usr/share/applications/$id.desktop
metainfo=$work/root/usr/share/metainfo/$id.metainfo.xml
manual=$(zcat "$work/root/usr/share/man/man1/usb-transmitter.1.gz")
for word in DMX sACN Art-Net; do
  grep -q "^Keywords=.*\b$word;" "$desktop" && grep -q "<keyword>$word</keyword>" "$metainfo" &&
    grep -q "$word" <<<"$manual" || { echo "$word is not a keyword of the entry, metainfo and manual"; status=1; }
done
main=$(sed -n 's/^Categories=\([^;]*\);.*/\1/p' "$desktop")
grep -q "<category>$main</category>" "$metainfo" ||
  { echo "the desktop entry's category $main is not the metainfo's"; status=1; }
for section in EXAMPLES FILES TROUBLESHOOTING "SEE ALSO"; do
  grep -q "^\.SH $section" <<<"$manual" || { echo "the manual page has no $section"; status=1; }
done

# The service unit verifies clean, with the packaged binary and its options.
if command -v systemd-analyze >/dev/null; then
  sed "s|/usr/bin/usb-transmitter-node|$work/root/usr/bin/usb-transmitter-node|; s|/etc/default/usb-transmitter|$work/options|" \
    "$work/root/usr/lib/systemd/system/usb-transmitter.service" >"$work/usb-transmitter-check.service"
  echo 'OPTIONS="--patch 1-1.2=sacn:1,artnet:0 --patch 1-1.3=sacn:2"' >"$work/options"
  systemd-analyze verify --man=no "$work/usb-transmitter-check.service" ||
    { echo "systemd-analyze verify complains about the unit"; status=1; }
  systemd-analyze security --offline=yes --threshold=20 "$work/usb-transmitter-check.service" |
    tail -n 1
fi
grep -q 'GROUP="plugdev", MODE="0660"' "$work/root/usr/lib/udev/rules.d/70-usb-transmitter.rules" ||
  { echo "the udev rule does not give the node to plugdev"; status=1; }

# lintian finds no error, and no warning either.
if command -v lintian >/dev/null; then
  findings=$(lintian "$node" "$deb" 2>/dev/null | grep -E '^[EW]:' || true)
  [ -z "$findings" ] || { echo "lintian: $findings"; status=1; }
fi

# Without udev running, the scripts say nothing and succeed.
for script in postinst:configure postrm:remove postrm:purge; do
  name=${script%%:*}
  output=$(env PATH=/nonexistent /bin/sh "$work/control/$name" "${script#*:}" 2>&1) ||
    { echo "$name ${script#*:} failed"; status=1; }
  [ -z "$output" ] || { echo "$name ${script#*:} said: $output"; status=1; }
done

echo "the node's package pulls in:" $closure
[ $status -eq 0 ] && echo "$(basename "$node") ($(wc -l <<<"$closure") packages with what it pulls in, none graphical)" \
  "and $(basename "$deb"): every file in place, valid, quiet without udev"
exit $status
