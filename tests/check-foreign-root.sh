#!/usr/bin/env bash
# check-foreign-root.sh ARCHITECTURE NODE_PACKAGE: installs the node's package on a fresh Debian 12
# root, as a technician installs it on a single-board computer or a server, and runs it there. The
# root is made with debootstrap (for another architecture --foreign, its second stage under
# qemu-user-static); the package goes in with apt-get, which fetches what it depends on; then the
# end-to-end headless case runs the installed node on the fake sysfs tree, taking sACN and driving
# the transmitter's stand-in. Needs root; everything it mounts is in a mount namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
architecture=$1
package=$(realpath "$2")
if [ -z "${IN_NAMESPACE:-}" ]; then
  . scripts/lib/packages.sh
  install_packages debootstrap qemu-user-static
  exec unshare -m env IN_NAMESPACE=1 "$0" "$@"
fi
. scripts/lib/emulation.sh
foreign=(--foreign)
case $architecture in
  "$(dpkg --print-architecture)") foreign=() ;;
  arm64) register_emulator aarch64 ;;
  armhf) register_emulator arm ;;
  *) echo "no emulator for $architecture" >&2; exit 2 ;;
esac
mount --make-rprivate /

work=$(mktemp -d /var/tmp/usb-transmitter-root.XXXXXX)
trap 'umount -R "$work/root/proc" 2>/dev/null || true; rm -rf "$work"' EXIT
root=$work/root
started=$(date +%s)
# The Debian archive that this machine's apt uses.
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
  awk '$2 == "bookworm" { print $1; exit }')
debootstrap "${foreign[@]}" --arch="$architecture" --variant=minbase bookworm "$root" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log"; exit 1; }
if [ ${#foreign[@]} -gt 0 ]; then
  chroot "$root" /debootstrap/debootstrap --second-stage >>"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; exit 1; }
fi
echo "made a Debian 12 $architecture root in $(($(date +%s) - started)) s"

# apt as this machine's: its archives and proxy; no service starts in the root.
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
grep -v '^#' /etc/apt/sources.list 2>/dev/null >"$root/etc/apt/sources.list" || true
{ grep -lri proxy /etc/apt/apt.conf.d/ 2>/dev/null || true; } | xargs -r cp -t "$root/etc/apt/apt.conf.d/"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
cp "$package" "$root/tmp/"
mount -t proc proc "$root/proc"
chroot "$root" apt-get update -q >/dev/null
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "/tmp/$(basename "$package")" >"$work/install.log" 2>&1 || { tail -n 20 "$work/install.log"; exit 1; }
umount "$root/proc"
echo "installed $(basename "$package") with apt-get:" \
  "$(chroot "$root" dpkg-query -W -f='${Package} ${Version} ${Architecture}' usb-transmitter-node)"
file -L "$root/usr/bin/usb-transmitter-node" | sed 's/^[^:]*: /the node is /'

# The installed node, started by the end-to-end case: in the root, on the case's fake /sys and
# /dev, which exist only in the case's own namespace.
cat >"$work/node" <<WRAPPER
#!/bin/sh
for place in proc sys dev; do
  mountpoint -q "$root/\$place" || mount --rbind "/\$place" "$root/\$place"
done
exec chroot "$root" /usr/bin/usb-transmitter-node "\$@"
WRAPPER
chmod +x "$work/node"
bash tests/network/run-in-namespace.sh "$work/node" headless
echo "the $architecture node installed on its root took sACN and drove the transmitter" \
  "($(($(date +%s) - started)) s in all)"
