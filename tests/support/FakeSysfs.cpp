/*
 * Lays out a temporary directory with a sysfs-like tree and a device directory, so that code which
 * discovers hidraw nodes can run against made-up devices. Add creates a device's entries, and
 * MakeNode or BindNode then puts a working node behind one, by bind mount. Both finish by
 * rewriting the dev attribute through the class link, so Add has to come first for that node.
 * Mounts need UsePrivateMounts to have succeeded earlier in the process.
 */
#include "tests/support/FakeSysfs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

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

namespace {
bool privateMounts = false;
}

bool FakeSysfs::UsePrivateMounts() {
  // A new namespace may still share mount events with its parent. Making the whole tree private
  // keeps the bind mounts from spreading to the rest of the system. Without the privilege for this
  // the result is false.
  privateMounts = ::unshare(CLONE_NEWNS) == 0 &&
                  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return privateMounts;
}

FakeSysfs::~FakeSysfs() {
  // Unmounted before the tree is deleted, since a mount point can't be removed. MNT_DETACH
  // succeeds even while a descriptor on the node is still open.
  for (const std::string& mount : mounts_)
    ::umount2(mount.c_str(), MNT_DETACH);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string FakeSysfs::Add(const std::string& node, const std::string& hidName,
                           const std::optional<std::string>& uevent,
                           const std::vector<std::uint8_t>& descriptor) {
  const fs::path hid = fs::path(Sys()) / "devices/pci0000:00/usb1/1-1/1-1:1.0" / hidName;
  const fs::path nodeDir = hid / "hidraw" / node;
  fs::create_directories(nodeDir);
  // A link's relative target is resolved from the directory holding the link, hence "../.." here,
  // from hidraw/<node> up to the HID device.
  fs::create_directory_symlink(fs::relative(hid, nodeDir), nodeDir / "device");
  fs::create_directory_symlink(fs::relative(nodeDir, fs::path(Sys()) / "class/hidraw"),
                               fs::path(Sys()) / "class/hidraw" / node);
  // The minor number is the name from its first digit on: "hidraw3" gives "245:3", a name without
  // digits "245:0". BindNode later replaces it with the real number.
  const std::size_t digits = node.find_first_of("0123456789");
  std::ofstream(nodeDir / "dev") << "245:"
                                 << (digits == std::string::npos ? "0" : node.substr(digits))
                                 << "\n";
  // With no uevent the file doesn't exist at all, which differs from an empty one.
  if (uevent) std::ofstream(hid / "uevent") << *uevent;
  std::ofstream(hid / "report_descriptor", std::ios::binary)
      .write(reinterpret_cast<const char*>(descriptor.data()),
             static_cast<std::streamsize>(descriptor.size()));
  return hid.string();
}

void FakeSysfs::Remove(const std::string& node) {
  // Only the class link goes; the device's directory stays, so the path that Add returned remains
  // valid.
  fs::remove(fs::path(Sys()) / "class/hidraw" / node);
}

// Returns the master end of a pseudo-terminal, which the caller must close; what is written to the
// node can be read there. Without private mounts it returns -1, so a test can tell that nodes
// aren't available.
int FakeSysfs::MakeNode(const std::string& node) {
  if (!privateMounts) return -1;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("posix_openpt");
  }
  const std::string terminal = ::ptsname(master);
  const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A terminal's default output processing would turn a 0x0A byte into 0x0D 0x0A and so corrupt
  // binary reports.
  termios raw{};
  if (slave < 0 || ::tcgetattr(slave, &raw) != 0) throw std::runtime_error("open " + terminal);
  ::cfmakeraw(&raw);  // the bytes as written, none added or taken
  if (::tcsetattr(slave, TCSANOW, &raw) != 0) throw std::runtime_error("raw " + terminal);
  ::close(slave);

  ::chmod(terminal.c_str(), 0600);  // root's alone, as a node is before the udev rule
  BindNode(node, terminal);
  return master;
}

void FakeSysfs::BindNode(const std::string& node, const std::string& device) {
  struct stat number {};
  const std::string path = Dev() + "/" + node;
  // Creates an empty file, because a bind mount needs an existing target.
  std::ofstream{path};
  if (::stat(device.c_str(), &number) != 0 ||
      ::mount(device.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    throw std::runtime_error("bind " + device);
  }
  // Recorded only once the mount has succeeded, so the destructor unmounts just what was mounted.
  mounts_.push_back(path);
  SetNumber(node,
            std::to_string(major(number.st_rdev)) + ":" + std::to_string(minor(number.st_rdev)));
}

std::string FakeSysfs::Number(const std::string& node) const {
  std::string number;
  // Extraction stops at whitespace, which drops the newline; a missing file gives an empty string.
  std::ifstream(fs::path(Sys()) / "class/hidraw" / node / "dev") >> number;
  return number;
}

void FakeSysfs::SetNumber(const std::string& node, const std::string& number) {
  std::ofstream(fs::path(Sys()) / "class/hidraw" / node / "dev") << number << "\n";
}

std::string FakeSysfs::Uevent(std::uint16_t vendor, std::uint16_t product) {
  char line[64];
  // IDs are padded to eight hex digits: 0x1234 and 0x00AB become 0003:00001234:000000AB.
  std::snprintf(line, sizeof line, "HID_ID=0003:%08X:%08X\n", vendor, product);
  return std::string("DRIVER=hid-generic\n") + line + "HID_NAME=Some device\n";
}

}  // namespace testing_support
