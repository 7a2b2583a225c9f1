#!/bin/sh
# The guest's second stage, as init, on the host's userspace: the kernel's modules from its
# package, the transmitter as a USB HID gadget on dummy_hcd, udevd with the package's rule, then
# the tests, or (mode=service) systemd as PID 1 with the service enabled. Its verdict goes to the
# console; then the guest powers off.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs tmpfs /run
for word in $(cat /proc/cmdline); do
  case $word in
    program=*) program=${word#program=} ;;
    modules=*) modules=${word#modules=} ;;
    mode=*) mode=${word#mode=} ;;
    options=*) options=${word#options=} ;;
  esac
done
here=$(dirname "$0")
# A /tmp of the guest's own, with the host's folders that the lane runs from kept in it: a checkout
# or a build under /tmp.
mkdir /run/host-tmp
mount --bind /tmp /run/host-tmp
mount -t tmpfs tmpfs /tmp
for path in "$here" "$program" "$modules"; do
  case $path in
    /tmp/?*)
      top=${path#/tmp/}
      top=${top%%/*}
      if [ ! -e "/tmp/$top" ]; then
        mkdir "/tmp/$top"
        mount --bind "/run/host-tmp/$top" "/tmp/$top"
      fi
      ;;
  esac
done
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
mkdir -p "/lib/modules/$(uname -r)"
mount --bind "$modules" "/lib/modules/$(uname -r)"
verdict() {
  echo "lane: $1"
  echo o >/proc/sysrq-trigger
  sleep 10
}
for module in configfs dummy_hcd libcomposite usb_f_hid usbhid; do
  modprobe "$module" || verdict "failed: no $module"
done
mount -t configfs configfs /sys/kernel/config

# The transmitter: one vendor-page output report of 3 bytes, no report ID.
g=/sys/kernel/config/usb_gadget/transmitter
mkdir "$g" "$g/strings/0x409" "$g/functions/hid.usb0" "$g/configs/c.1"
echo 0x04b4 >"$g/idVendor"
echo 0xf23f >"$g/idProduct"
echo 0001 >"$g/strings/0x409/serialnumber"
echo "USB transmitter" >"$g/strings/0x409/product"
echo 0 >"$g/functions/hid.usb0/protocol"
echo 0 >"$g/functions/hid.usb0/subclass"
echo 3 >"$g/functions/hid.usb0/report_length"
printf '\006\000\377\011\001\241\001\011\002\025\000\046\377\000\165\010\225\003\221\002\300' \
  >"$g/functions/hid.usb0/report_desc"
ln -s "$g/functions/hid.usb0" "$g/configs/c.1/"

mkdir -p /etc/udev/rules.d
cp "$here/../../packaging/70-usb-transmitter.rules" /etc/udev/rules.d/

if [ "${mode:-}" = service ]; then
  # The package's files as it installs them, the service enabled, and systemd as PID 1 from
  # here: it starts udevd, makes the service's user, and runs the node with its hardening. The
  # check runs once the node is up, and powers the guest off.
  packaging=$here/../../packaging
  cp "$program" /usr/bin/usb-transmitter
  cp "$(dirname "$program")/usb-transmitter-node" /usr/bin/usb-transmitter-node
  cp "$packaging/usb-transmitter.service" /etc/systemd/system/
  mkdir -p /etc/sysusers.d /etc/systemd/system/usb-transmitter.service.d
  cp "$packaging/usb-transmitter.sysusers" /etc/sysusers.d/usb-transmitter.conf
  # The package's file as it installs it, with one line of options added, or its OPTIONS emptied.
  cp "$packaging/usb-transmitter.default" /etc/default/usb-transmitter
  if [ "${options:-}" = empty ]; then
    echo 'OPTIONS=""' >>/etc/default/usb-transmitter
  else
    echo 'OPTIONS="--http 127.0.0.1:8512 --sacn 1"' >>/etc/default/usb-transmitter
  fi
  # The test build's sanitizers would change the core limit and trace at exit, which the unit's
  # system call filter forbids.
  printf '[Service]\nEnvironment=ASAN_OPTIONS=disable_coredump=0:detect_leaks=0\n' \
    >/etc/systemd/system/usb-transmitter.service.d/sanitizers.conf
  cat >/etc/systemd/system/lane.target <<UNIT
[Unit]
Requires=sysinit.target lane-check.service
Wants=usb-transmitter.service
After=sysinit.target
UNIT
  cat >/etc/systemd/system/lane-check.service <<UNIT
[Unit]
After=usb-transmitter.service
[Service]
Type=oneshot
StandardOutput=tty
TTYPath=/dev/ttyS0
ExecStart=/bin/sh -c 'if python3 $here/guest-tests.py --service$([ "${options:-}" = empty ] && echo -empty) $g; then echo "lane: passed"; else echo "lane: failed"; fi; echo o >/proc/sysrq-trigger'
UNIT
  echo "$(ls /sys/class/udc)" >"$g/UDC"
  # A host that is itself a container leaves its mark in /, and systemd would then take its
  # options from its own arguments instead of the kernel's command line, which names lane.target.
  rm -f /.dockerenv
  exec /lib/systemd/systemd
fi

/lib/systemd/systemd-udevd --daemon || verdict "failed: udevd did not start"
udevadm trigger --action=add
udevadm settle
ip link set lo up
ip route add 239.255.0.0/16 dev lo

if python3 "$here/guest-tests.py" "$program" "$g"; then verdict passed; else verdict failed; fi
