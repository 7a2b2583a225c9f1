#!/bin/sh
# The guest's second stage, as init, on the host's userspace: the kernel's modules from its
# package, the transmitter as a USB HID gadget on dummy_hcd, udevd with the package's rule, then
# the tests. Its verdict goes to the console; then the guest powers off.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
for word in $(cat /proc/cmdline); do
  case $word in
    program=*) program=${word#program=} ;;
    modules=*) modules=${word#modules=} ;;
  esac
done
here=$(dirname "$0")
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
/lib/systemd/systemd-udevd --daemon || verdict "failed: udevd did not start"
udevadm trigger --action=add
udevadm settle
ip link set lo up
ip route add 239.255.0.0/16 dev lo

if python3 "$here/guest-tests.py" "$program" "$g"; then verdict passed; else verdict failed; fi
