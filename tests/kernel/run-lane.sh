#!/usr/bin/env bash
# The device tests on a real kernel: Debian's own kernel boots under QEMU with this machine's
# userspace (its / shared read-only over virtio-9p, under a tmpfs overlay), builds the transmitter
# as a USB HID gadget on dummy_hcd, and runs tests/kernel/guest-tests.py against the real usbhid,
# hidraw and udev. The kernel and the initramfs are made once, from Debian's packages, into CACHE
# (the build's folder kernel/), each whole or not at all: what a failed run left is never used.
#
#     run-lane.sh PROGRAM CACHE
#
# Exits 77 (skipped) where no kernel package can be fetched.
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
cache=$(realpath -m "$2")
mkdir -p "$cache"
for tool in cpio gzip modprobe depmod qemu-system-x86_64; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

version=$(apt-cache depends linux-image-amd64 2>/dev/null |
  sed -n 's/.*Depends: linux-image-\(.*-amd64\)$/\1/p' | head -n 1)
[ -n "$version" ] || { echo "no Debian kernel package is known here"; exit 77; }
root=$cache/$version
if [ ! -f "$root/boot/vmlinuz-$version" ]; then
  rm -rf "$root" "$root.new"
  (cd "$cache" && apt-get download "linux-image-$version" >/dev/null 2>&1) ||
    { echo "linux-image-$version cannot be fetched"; exit 77; }
  dpkg-deb -x "$cache"/linux-image-"$version"_*.deb "$root.new"
  rm -f "$cache"/linux-image-"$version"_*.deb
  depmod -b "$root.new" "$version"
  mv "$root.new" "$root"
fi

# The initramfs: static busybox, and the modules that reach the host's /.
initrd=$cache/initrd-$version.gz
if [ ! -f "$initrd" ]; then
  work=$(mktemp -d)
  mkdir -p "$work"/{bin,proc,sys,dev,host,upper,new}
  cp /bin/busybox "$work/bin/busybox"
  : >"$work/modules"
  for module in virtio_pci 9pnet_virtio 9p overlay; do
    modprobe -d "$root" -S "$version" --show-depends "$module" |
      sed -n "s|^insmod $root\([^ ]*\).*|\1|p" | while read -r ko; do
        grep -qx "$ko" "$work/modules" && continue
        mkdir -p "$work$(dirname "$ko")"
        cp "$root$ko" "$work$ko"
        echo "$ko" >>"$work/modules"
      done
  done
  cp "$here/initramfs-init" "$work/init"
  chmod +x "$work/init"
  (cd "$work" && find . | cpio -o -H newc --quiet | gzip -1) >"$initrd.new"
  rm -rf "$work"
  mv "$initrd.new" "$initrd"
fi

# The guest writes its verdict to the console, then powers off: once with the tests run by hand,
# and with systemd as PID 1 and the service enabled: with the package's options file and a line of
# options, and with its OPTIONS empty.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
boot() {
  timeout 800 qemu-system-x86_64 -machine q35 -cpu max -m 1536 -smp 1 -nographic -no-reboot \
    -kernel "$root/boot/vmlinuz-$version" -initrd "$initrd" \
    -append "console=ttyS0 quiet panic=-1 lane=$here/guest.sh program=$program modules=$root/lib/modules/$version $*" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -nic none </dev/null | tee "$log" | grep --line-buffered -E '^(ok|FAIL|lane|  )' || true
  grep -qx 'lane: passed' <(tr -d '\r' <"$log") && return
  echo "the guest's console, last lines:"
  tr -d '\r' <"$log" | tail -n 40
  return 1
}
started=$(date +%s)
status=0
boot mode=tests || status=1
echo "the tests took $(($(date +%s) - started)) s"
started=$(date +%s)
boot mode=service systemd.unit=lane.target systemd.show_status=0 || status=1
echo "the service's boot took $(($(date +%s) - started)) s"
started=$(date +%s)
boot mode=service options=empty systemd.unit=lane.target systemd.show_status=0 || status=1
echo "the service's boot with empty options took $(($(date +%s) - started)) s"
exit $status
