#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A sysfs and /dev tree in a temporary folder, laid out as the kernel lays out hidraw:
// class/hidraw/hidrawN links to the node's folder under the HID device, whose `device` link leads
// back to the HID device with its uevent and report_descriptor.
class FakeSysfs {
 public:
  FakeSysfs();
  ~FakeSysfs();
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  std::string Sys() const { return root_ + "/sys"; }
  std::string Dev() const { return root_ + "/dev"; }

  // Adds a HID device named like the kernel's "0003:04B4:F23F.0001" with the node `node`; returns
  // the HID device's folder. No uevent file when `uevent` is empty.
  std::string Add(const std::string& node, const std::string& hidName,
                  const std::optional<std::string>& uevent,
                  const std::vector<std::uint8_t>& descriptor);
  void Remove(const std::string& node);
  // Puts a character device where the node's /dev entry goes, numbered in sysfs as the kernel
  // numbers hidraw: a pseudo-terminal in raw mode, bound over the entry. Returns its other side,
  // non-blocking, which reads what the program writes and fails once the program has closed it.
  // -1 without a private mount namespace (UsePrivateMounts).
  int MakeNode(const std::string& node);
  // Binds the character device `device` over the node's /dev entry, numbered in sysfs as it is.
  void BindNode(const std::string& node, const std::string& device);
  // The device number that sysfs gives for the node, as "major:minor", and setting it.
  std::string Number(const std::string& node) const;
  void SetNumber(const std::string& node, const std::string& number);
  // Makes this process's mounts its own, so that MakeNode may bind over the fake /dev. Needs
  // root, and a process with one thread.
  static bool UsePrivateMounts();

  static std::string Uevent(std::uint16_t vendor, std::uint16_t product);
  // The transmitter's: one vendor-defined output report of three bytes, without report IDs.
  static std::vector<std::uint8_t> TransmitterDescriptor();

 private:
  std::string root_;
  std::vector<std::string> mounts_;
};

}  // namespace testing_support
