#include "device/windows/WindowsHidBackend.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace device {
namespace {

// An open of a device that closes itself.
class Opened {
 public:
  Opened(HidApi& api, HidApi::Handle handle) : api_(api), handle_(handle) {}
  ~Opened() {
    if (handle_ != nullptr) api_.Close(handle_);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  HidApi::Handle get() const { return handle_; }

 private:
  HidApi& api_;
  HidApi::Handle handle_;
};

// Shared for reading and writing where the system allows it, else for queries only: a keyboard or
// mouse refuses the first to everyone, and still tells its IDs through the second.
HidApi::Handle OpenForQueries(HidApi& api, const std::string& path) {
  bool refused = false;
  HidApi::Handle handle = api.Open(path, HidApi::Access::ReadWrite, refused);
  return handle != nullptr ? handle : api.Open(path, HidApi::Access::Query, refused);
}

class WindowsHidHandle final : public HidHandle {
 public:
  WindowsHidHandle(std::shared_ptr<HidApi> api, HidApi::Handle handle, std::string identity)
      : api_(std::move(api)), handle_(handle), identity_(std::move(identity)) {}
  ~WindowsHidHandle() override {
    Unlock();
    api_->Close(handle_);
  }
  WindowsHidHandle(const WindowsHidHandle&) = delete;
  WindowsHidHandle& operator=(const WindowsHidHandle&) = delete;

  WriteResult Write(std::span<const std::uint8_t> report) override {
    return api_->Write(handle_, report.data(), report.size());
  }

  bool Lock() override {
    if (taken_ == nullptr) taken_ = api_->LockDevice(identity_);
    return taken_ != nullptr;
  }
  // A mutex is released by the thread that owns it, and the handle may close on the writer's.
  void Unlock() override {
    if (taken_ != nullptr) api_->UnlockDevice(std::exchange(taken_, nullptr));
  }

 private:
  std::shared_ptr<HidApi> api_;
  HidApi::Handle handle_;
  std::string identity_;
  HidApi::Handle taken_ = nullptr;
};

}  // namespace

WindowsHidBackend::WindowsHidBackend(std::shared_ptr<HidApi> api) : api_(std::move(api)) {}

bool WindowsHidBackend::Start(std::function<void()> notify) {
  // Without notifications the program still finds what is plugged in at start.
  api_->WatchDevices(std::move(notify));
  return true;
}

std::vector<HidDeviceInfo> WindowsHidBackend::Enumerate() {
  std::vector<HidDeviceInfo> devices;
  for (std::string path : api_->InterfacePaths()) {
    if (path.empty()) continue;
    const Opened device(*api_, OpenForQueries(*api_, path));
    HidApi::Attributes attributes;
    if (device.get() == nullptr || !api_->GetAttributes(device.get(), attributes)) continue;
    // Windows compares device paths without regard to case.
    std::string identity = path;
    std::transform(identity.begin(), identity.end(), identity.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Named, as on Linux, by the port it is plugged into and by its serial number.
    std::string location = api_->LocationPath(path);
    std::string serial = api_->SerialNumber(device.get());
    devices.push_back({std::move(identity), attributes.VendorID, attributes.ProductID,
                       std::move(path), std::move(location), std::move(serial)});
  }
  return devices;
}

std::size_t WindowsHidBackend::OutputReportByteLength(const HidDeviceInfo& info) {
  const Opened device(*api_, OpenForQueries(*api_, info.Path));
  std::size_t length = 0;
  if (device.get() == nullptr || !api_->GetOutputReportByteLength(device.get(), length)) return 0;
  return length;
}

std::unique_ptr<HidHandle> WindowsHidBackend::Open(const HidDeviceInfo& info, bool& accessDenied) {
  accessDenied = false;
  HidApi::Handle handle = api_->Open(info.Path, HidApi::Access::ReadWrite, accessDenied);
  if (handle == nullptr) return nullptr;
  return std::make_unique<WindowsHidHandle>(api_, handle, info.Identity);
}

bool WindowsHidBackend::HeldElsewhere(const HidDeviceInfo& info) {
  return api_->HeldElsewhere(info.Identity);
}

void WindowsHidBackend::WatchRelease(const HidDeviceInfo& info) {
  api_->WatchRelease(info.Identity);
}

std::string WindowsHidBackend::AccessRemedy(const HidDeviceInfo& /*info*/) const {
  // A HID device opened for sharing is refused only while another program holds it alone.
  return "Close the other program that uses the transmitter, or plug the transmitter in again.";
}

}  // namespace device
