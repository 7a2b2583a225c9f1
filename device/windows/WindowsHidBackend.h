#pragma once

#include <memory>

#include "device/HidBackend.h"
#include "device/windows/HidApi.h"

namespace device {

// HID devices through the Windows HID API: listed through SetupAPI, identified by the attributes
// of a shared or query-only open, written with WriteFile.
class WindowsHidBackend final : public HidBackend {
 public:
  explicit WindowsHidBackend(std::shared_ptr<HidApi> api);

  bool Start(std::function<void()> notify) override;
  void Post(std::function<void()> call) override { api_->Post(std::move(call)); }
  std::vector<HidDeviceInfo> Enumerate() override;
  std::size_t OutputReportByteLength(const HidDeviceInfo& info) override;
  std::unique_ptr<HidHandle> Open(const HidDeviceInfo& info, bool& accessDenied) override;
  std::string AccessRemedy(const HidDeviceInfo& info) const override;
  bool HeldElsewhere(const HidDeviceInfo& info) override;
  void WatchRelease(const HidDeviceInfo& info) override;

 private:
  std::shared_ptr<HidApi> api_;
};

}  // namespace device
