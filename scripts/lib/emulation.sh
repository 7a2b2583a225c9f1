# Runs programs of another architecture on this machine through qemu-user-static, as the kernel
# runs its own: the emulator is registered with binfmt_misc, from the file that the package ships,
# where no service did it (a container, a chroot, a machine without systemd-binfmt). The F flag in
# that file opens the emulator once, so that it also runs programs inside a chroot. Needs root.
register_emulator() {
  local cpu=$1
  local misc=/proc/sys/fs/binfmt_misc
  [ -e "$misc/register" ] || mount -t binfmt_misc binfmt_misc "$misc"
  [ -e "$misc/qemu-$cpu" ] && return 0
  # The file holds one line in the register's own format.
  grep -v '^#' "/usr/lib/binfmt.d/qemu-$cpu.conf" >"$misc/register"
}
