#include "tests/support/FakeSysfs.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

std::vector<std::uint8_t> FakeSysfs::TransmitterDescriptor() {
  return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00,
          0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x03, 0x91, 0x02, 0xC0};
}

FakeSysfs::FakeSysfs() {
  std::string pattern = (fs::temp_directory_path() / "fake-sysfs-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  fs::create_directories(Sys() + "/class/hidraw");
  fs::create_directories(Dev());
}

FakeSysfs::~FakeSysfs() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string FakeSysfs::Add(const std::string& node, const std::string& hidName,
                           const std::optional<std::string>& uevent,
                           const std::vector<std::uint8_t>& descriptor) {
  const fs::path hid = fs::path(Sys()) / "devices/pci0000:00/usb1/1-1/1-1:1.0" / hidName;
  const fs::path nodeDir = hid / "hidraw" / node;
  fs::create_directories(nodeDir);
  fs::create_directory_symlink(fs::relative(hid, nodeDir), nodeDir / "device");
  fs::create_directory_symlink(fs::relative(nodeDir, fs::path(Sys()) / "class/hidraw"),
                               fs::path(Sys()) / "class/hidraw" / node);
  if (uevent) std::ofstream(hid / "uevent") << *uevent;
  std::ofstream(hid / "report_descriptor", std::ios::binary)
      .write(reinterpret_cast<const char*>(descriptor.data()),
             static_cast<std::streamsize>(descriptor.size()));
  return hid.string();
}

void FakeSysfs::Remove(const std::string& node) {
  fs::remove(fs::path(Sys()) / "class/hidraw" / node);
}

std::string FakeSysfs::MakeFifo(const std::string& node) {
  const std::string path = Dev() + "/" + node;
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
  return path;
}

std::string FakeSysfs::Uevent(std::uint16_t vendor, std::uint16_t product) {
  char line[64];
  std::snprintf(line, sizeof line, "HID_ID=0003:%08X:%08X\n", vendor, product);
  return std::string("DRIVER=hid-generic\n") + line + "HID_NAME=Some device\n";
}

}  // namespace testing_support
