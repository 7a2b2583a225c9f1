#include "device/linux/LinuxHidBackend.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <libudev.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "device/linux/ReportDescriptor.h"

namespace device {
namespace {

// Reads a whole sysfs attribute with read(2), up to `limit` bytes. libudev's attribute API stops
// binary data at the first zero byte, which a report descriptor is full of.
std::optional<std::string> ReadFile(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t n = ::read(fd, content.data() + filled, limit - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.resize(filled);
  return content;
}

// The number of a node named "hidraw" followed by digits, and only of such a node.
std::optional<unsigned> HidrawNumber(std::string_view name) {
  constexpr std::string_view prefix = "hidraw";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return number;
}

std::optional<std::uint32_t> Hex(std::string_view text, std::size_t width) {
  if (text.size() != width) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of a uevent line "KEY=value"; none when there is no such line.
std::optional<std::string_view> UeventValue(std::string_view uevent, std::string_view key) {
  while (!uevent.empty()) {
    const std::size_t eol = uevent.find('\n');
    const std::string_view line = uevent.substr(0, eol);
    uevent = eol == std::string_view::npos ? std::string_view() : uevent.substr(eol + 1);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
      return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

// The IDs from the HID device's uevent line "HID_ID=bus:vendor:product", which the kernel prints
// as %04X:%08X:%08X.
std::optional<std::pair<std::uint16_t, std::uint16_t>> HidIds(std::string_view uevent) {
  const auto value = UeventValue(uevent, "HID_ID");
  if (!value || value->size() != 4 + 1 + 8 + 1 + 8 || (*value)[4] != ':' || (*value)[13] != ':')
    return std::nullopt;
  const auto bus = Hex(value->substr(0, 4), 4);
  const auto vendor = Hex(value->substr(5, 8), 8);
  const auto product = Hex(value->substr(14, 8), 8);
  if (!bus || !vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
  return std::pair{static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product)};
}

// The serial number: usbhid copies the USB device's iSerialNumber string into HID_UNIQ. Kept
// only when it is printable, since it is shown and matched as text.
std::string Serial(std::string_view uevent) {
  const auto value = UeventValue(uevent, "HID_UNIQ").value_or("");
  const bool printable = value.size() <= 126 && std::all_of(value.begin(), value.end(), [](char c) {
                           return c > ' ' && c < 0x7F;
                         });
  return printable ? std::string(value) : std::string();
}

// The USB port path of a HID device: its parent is the USB interface, named "<port>:<config>.<n>"
// (for example "1-1.2:1.0"). Empty for a HID device that is not on USB.
std::string UsbPort(std::string_view hidDevice) {
  const std::size_t end = hidDevice.find_last_of('/');
  if (end == std::string_view::npos) return {};
  const std::string_view parent = hidDevice.substr(0, end);
  const std::string_view name = parent.substr(parent.find_last_of('/') + 1);
  const std::string_view port = name.substr(0, name.find(':'));
  if (port.size() == name.size() || port.find('-') == std::string_view::npos ||
      port.find_first_not_of("0123456789-.") != std::string_view::npos) {
    return {};
  }
  return std::string(port);
}

class HidrawHandle final : public HidHandle {
 public:
  explicit HidrawHandle(int fd) : fd_(fd) {}
  ~HidrawHandle() override { ::close(fd_); }
  HidrawHandle(const HidrawHandle&) = delete;
  HidrawHandle& operator=(const HidrawHandle&) = delete;

  // The first byte is the report ID; hidraw strips a 0 before it goes to the device. The write
  // returns once the USB transfer is done, or fails after the kernel's timeout (5 s).
  WriteResult Write(std::span<const std::uint8_t> report) override {
    ssize_t n;
    do {
      n = ::write(fd_, report.data(), report.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(report.size())) return WriteResult::Done;
    // usbhid gives up on an interrupt transfer after 5 s (usb_start_wait_urb); an unplug fails
    // the write under way with EPROTO and later ones with ENODEV.
    return n < 0 && errno == ETIMEDOUT ? WriteResult::TimedOut : WriteResult::Failed;
  }

  // The kernel drops the lock with the last descriptor of this open: after the writer's last
  // write, or with the process.
  bool Lock() override { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

 private:
  int fd_;
};

constexpr std::size_t UeventLimit = 4096;
constexpr const char* UdevRuleDirs[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                        "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
constexpr std::size_t DescriptorLimit = 4096;  // HID_MAX_DESCRIPTOR_SIZE

// The device number that sysfs gives for a node, from its `dev` attribute "major:minor\n".
std::optional<dev_t> NodeNumber(const std::string& nodeDir) {
  const auto text = ReadFile(nodeDir + "/dev", 32);
  if (!text) return std::nullopt;
  const std::string_view line(text->data(), text->find('\n'));
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned major = 0;
  unsigned minor = 0;
  const char* end = line.data() + colon;
  if (std::from_chars(line.data(), end, major).ptr != end) return std::nullopt;
  end = line.data() + line.size();
  if (std::from_chars(line.data() + colon + 1, end, minor).ptr != end) return std::nullopt;
  return ::makedev(major, minor);
}

// Opens the node of a listed device, and nothing else in its place: not a link, and only a
// character device whose number sysfs gives for the entry, while that entry still leads to the
// listed device. Another device may have taken the same hidrawN since the listing.
int OpenListed(const std::string& sysRoot, const HidDeviceInfo& info, int flags) {
  const int fd = ::open(info.Path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fd;
  const std::string nodeDir =
      sysRoot + "/class/hidraw/" + info.Path.substr(info.Path.find_last_of('/') + 1);
  std::array<char, PATH_MAX> resolved{};
  struct stat node {};
  const auto number = NodeNumber(nodeDir);
  if (::fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode) || !number || node.st_rdev != *number ||
      ::realpath((nodeDir + "/device").c_str(), resolved.data()) == nullptr ||
      info.Identity != resolved.data()) {
    ::close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

}  // namespace

LinuxHidBackend::LinuxHidBackend(std::string sysRoot, std::string devRoot)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {
  // A write to a node that went away must fail, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
}

LinuxHidBackend::~LinuxHidBackend() {
  again_.reset();
  releases_.reset();
  if (inotify_ >= 0) ::close(inotify_);
  monitorWatch_.reset();
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  if (udev_ != nullptr) udev_unref(udev_);
}

void LinuxHidBackend::Post(std::function<void()> call) {
  net::EventLoop::OfThisThread().Post(
      [alive = std::weak_ptr<bool>(alive_), call = std::move(call)] {
        if (alive.lock()) call();
      });
}

bool LinuxHidBackend::Start(std::function<void()> notify) {
  struct stat classDir {};
  if (::stat((sysRoot_ + "/class").c_str(), &classDir) != 0 || !S_ISDIR(classDir.st_mode)) {
    return false;
  }
  notify_ = std::move(notify);

  // Without a monitor the program still finds what is plugged in at start.
  udev_ = udev_new();
  if (udev_ == nullptr) return true;
  // udevd's events come after its rules have set the node's permissions; the kernel's may not.
  const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
  monitor_ = udev_monitor_new_from_netlink(udev_, source);
  if (monitor_ == nullptr ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    return true;
  }
  monitorWatch_ = net::EventLoop::OfThisThread().WatchReadable(udev_monitor_get_fd(monitor_),
                                                               [this] { ReceiveEvent(); });
  return true;
}

void LinuxHidBackend::ReceiveEvent() {
  udev_device* event = udev_monitor_receive_device(monitor_);
  if (event == nullptr) return;
  udev_device_unref(event);
  notify_();
}

std::vector<HidDeviceInfo> LinuxHidBackend::Enumerate() {
  const std::string classDir = sysRoot_ + "/class/hidraw";
  DIR* dir = ::opendir(classDir.c_str());
  if (dir == nullptr) return {};

  std::vector<std::pair<unsigned, HidDeviceInfo>> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const auto number = HidrawNumber(name);
    if (!number) continue;
    // hidrawN/device leads to the HID device; its resolved path names this plug-in alone.
    std::array<char, PATH_MAX> resolved{};
    if (::realpath((classDir + "/" + name + "/device").c_str(), resolved.data()) == nullptr) {
      continue;
    }
    const std::string identity = resolved.data();
    const auto uevent = ReadFile(identity + "/uevent", UeventLimit);
    if (!uevent) continue;
    const auto ids = HidIds(*uevent);
    if (!ids) continue;
    found.push_back({*number,
                     {identity, ids->first, ids->second, devRoot_ + "/" + name, UsbPort(identity),
                      Serial(*uevent)}});
  }
  ::closedir(dir);

  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HidDeviceInfo> devices;
  devices.reserve(found.size());
  for (auto& [number, info] : found)
    devices.push_back(std::move(info));
  return devices;
}

std::size_t LinuxHidBackend::OutputReportByteLength(const HidDeviceInfo& info) {
  const auto descriptor = ReadFile(info.Identity + "/report_descriptor", DescriptorLimit);
  if (!descriptor) return 0;
  return device::OutputReportByteLength(
      {reinterpret_cast<const std::uint8_t*>(descriptor->data()), descriptor->size()});
}

std::unique_ptr<HidHandle> LinuxHidBackend::Open(const HidDeviceInfo& info, bool& accessDenied) {
  const int fd = OpenListed(sysRoot_, info, O_RDWR);
  accessDenied = fd < 0 && (errno == EACCES || errno == EPERM);
  if (fd < 0) return nullptr;
  return std::make_unique<HidrawHandle>(fd);
}

bool LinuxHidBackend::HeldElsewhere(const HidDeviceInfo& info) {
  // A descriptor opened for reading only: closing it tells no watcher of writes.
  const int fd = OpenListed(sysRoot_, info, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

void LinuxHidBackend::WatchRelease(const HidDeviceInfo& info) {
  if (inotify_ < 0) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return;
    releases_ =
        net::EventLoop::OfThisThread().WatchReadable(inotify_, [this] { ReceiveRelease(); });
  }
  // The holder's writes end with the close of its descriptor, which the kernel reports here.
  ::inotify_add_watch(inotify_, info.Path.c_str(), IN_CLOSE_WRITE | IN_ONESHOT);
  // The kernel reports the close before it drops the holder's lock (both in __fput), so a pass
  // that the close started can still find the lock held, and no second close comes. Such a pass
  // looks again a few times, each later than the last (1 to 32 ms): the lock goes at once.
  if (afterRelease_ && retries_ < 6) {
    if (!again_) again_ = std::make_unique<net::Timer>([this] { PassAfterRelease(); });
    again_->Start(std::chrono::milliseconds(1 << retries_++));
  }
}

void LinuxHidBackend::PassAfterRelease() {
  afterRelease_ = true;
  notify_();
  afterRelease_ = false;
}

void LinuxHidBackend::ReceiveRelease() {
  alignas(inotify_event) char events[4096];
  bool released = false;
  ssize_t n;
  while ((n = ::read(inotify_, events, sizeof events)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      released = released || (event->mask & IN_CLOSE_WRITE) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (released && notify_) {
    retries_ = 0;
    PassAfterRelease();
  }
}

std::string LinuxHidBackend::AccessRemedy(const HidDeviceInfo& info) const {
  constexpr const char* reapply =
      "run \"sudo udevadm trigger --subsystem-match=hidraw\" or plug the transmitter in again.";
  // Where udev reads rules from (udev(7)).
  const bool ruleInstalled =
      std::any_of(std::begin(UdevRuleDirs), std::end(UdevRuleDirs), [](const char* dir) {
        return ::access((std::string(dir) + "/70-usb-transmitter.rules").c_str(), F_OK) == 0;
      });
  if (!ruleInstalled)
    return std::string("Install the udev rule of the usb-transmitter package, then ") + reapply;

  // The rule gives the node to plugdev, and to the user of the active local session through
  // uaccess. A node that has another group was made before the rule.
  struct stat node {};
  const group* plugdev = ::getgrnam("plugdev");
  if (plugdev == nullptr || ::stat(info.Path.c_str(), &node) != 0 ||
      node.st_gid != plugdev->gr_gid) {
    return std::string("The transmitter was plugged in before its udev rule was installed: ") +
           reapply;
  }
  const passwd* user = ::getpwuid(::geteuid());
  const std::string name = user != nullptr ? user->pw_name : "$USER";
  return "Only the group plugdev and the user of the local session at the screen may write to it, "
         "and this user is neither (ssh, a container or a service is not a local session): run "
         "\"sudo adduser " +
         name + " plugdev\", then log in again.";
}

}  // namespace device
