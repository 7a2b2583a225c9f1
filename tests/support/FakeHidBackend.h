#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "tests/support/PostQueue.h"

namespace testing_support {

using Report = std::vector<std::uint8_t>;

// The system's HID devices in memory: the test plugs and unplugs them, sends notifications, and
// reads back every report that reached each device.
class FakeHidBackend final : public device::HidBackend {
 public:
  struct Device {
    device::HidDeviceInfo Info;
    std::size_t OutputLength = 4;
    bool AcceptsOpen = true;     // when not, for want of permission
    bool HeldElsewhere = false;  // another process holds it
  };

  // Shared with the test after the controller has taken the backend.
  struct World {
    bool ServicesAvailable = true;
    std::vector<Device> Present;
    std::map<std::string, std::vector<Report>> Written;  // by identity
    std::vector<std::string> Opened;                     // identities, in order of opening
    std::vector<std::string> WrittenWhileAbsent;         // identities written after unplugging
    int LengthQueries = 0;
    std::function<void()> Notify;
  };

  explicit FakeHidBackend(World& world) : world_(world) {}

  bool Start(std::function<void()> notify) override {
    if (!world_.ServicesAvailable) return false;
    world_.Notify = std::move(notify);
    return true;
  }
  void Post(std::function<void()> call) override { queue_.Post(std::move(call)); }
  std::vector<device::HidDeviceInfo> Enumerate() override;
  std::size_t OutputReportByteLength(const device::HidDeviceInfo& info) override;
  std::unique_ptr<device::HidHandle> Open(const device::HidDeviceInfo& info,
                                          bool& accessDenied) override;
  std::string AccessRemedy(const device::HidDeviceInfo& info) const override;
  bool HeldElsewhere(const device::HidDeviceInfo& info) override;

 private:
  World& world_;
  PostQueue queue_;  // what is posted dies with the backend, as with a real one
};

// A device by name, with the given IDs; its identity is unique to this plug-in.
device::HidDeviceInfo MakeInfo(const std::string& name, std::uint16_t vendor,
                               std::uint16_t product);

}  // namespace testing_support
