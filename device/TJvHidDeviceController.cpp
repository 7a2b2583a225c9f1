#include "device/TJvHidDeviceController.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace device {

bool Names(const HidDeviceInfo& info, std::string_view id) {
  return id == info.Port || id == info.Path ||
         id == std::string_view(info.Path).substr(info.Path.find_last_of('/') + 1) ||
         (!info.Serial.empty() && id == info.Serial);
}

TJvHidDeviceController::TJvHidDeviceController(std::unique_ptr<HidBackend> backend)
    : backend_(std::move(backend)) {
  if (!backend_->Start([this] { DeviceChange(false); })) return;
  // The backend, and with it what it has yet to run, goes with the controller.
  backend_->Post([this] { DeviceChange(true); });
}

TJvHidDeviceController::~TJvHidDeviceController() {
  // The devices refer to the backend: they go first.
  entries_.clear();
}

void TJvHidDeviceController::DeviceChange(bool startUp) {
  // Passes never nest: a handler's message box runs a nested event loop. A notification that comes
  // meanwhile is not dropped but answered by one more pass, or a transmitter plugged in while the
  // box is open would stay unclaimed.
  if (inPass_) {
    notifiedDuringPass_ = true;
    return;
  }
  inPass_ = true;
  Pass(startUp);
  while (notifiedDuringPass_) {
    notifiedDuringPass_ = false;
    Pass(false);
  }
  inPass_ = false;
}

void TJvHidDeviceController::Pass(bool startUp) {
  const std::vector<HidDeviceInfo> present = backend_->Enumerate();
  // By identity, so that a pass stays linear in the number of devices.
  std::unordered_map<std::string_view, std::size_t> indexOf;
  for (std::size_t i = 0; i < present.size(); ++i)
    indexOf.emplace(present[i].Identity, i);
  std::vector<bool> listed(present.size(), false);
  bool changed = startUp;

  for (auto it = entries_.begin(); it != entries_.end();) {
    TJvHidDevice& device = *it->Device;
    const auto found = indexOf.find(device.Info().Identity);
    if (device.PluggedIn() && found != indexOf.end()) {
      listed[found->second] = true;
      ++it;
      continue;
    }
    if (device.PluggedIn()) {
      device.Unplug();
      changed = true;
    }
    it = it->Claimed ? it + 1 : entries_.erase(it);
  }

  for (std::size_t i = 0; i < present.size(); ++i) {
    if (listed[i]) continue;
    entries_.push_back({std::make_unique<TJvHidDevice>(*backend_, present[i]), false});
    changed = true;
    // By pointer: a handler may claim, which must not move what the list holds.
    TJvHidDevice* arrived = entries_.back().Device.get();
    if (OnArrival) OnArrival(arrived);
  }

  // A device that another process held may be free now, and one whose node was refused may have
  // its node now: the handlers get to claim them.
  changed =
      changed || std::exchange(passedOverHeld_, false) || std::exchange(passedOverRefused_, false);
  if (changed && OnDeviceChange) OnDeviceChange(this);
}

bool TJvHidDeviceController::ClaimDevice(TJvHidDevice*& HidDev, int VendorID, int ProductID,
                                         std::string_view id) {
  HidDev = nullptr;
  for (Entry& entry : entries_) {
    const HidDeviceInfo& info = entry.Device->Info();
    if (entry.Claimed || entry.Device->VendorID() != VendorID ||
        entry.Device->ProductID() != ProductID) {
      continue;
    }
    if (!id.empty() && !Names(info, id)) continue;
    entry.Device->OnAccess = [this](const TJvHidDevice& device, bool granted) {
      if (OnAccess) OnAccess(device, granted);
    };
    TJvHidDevice::LockResult lock = entry.Device->Lock();
    if (lock == TJvHidDevice::LockResult::HeldElsewhere) {
      // Watched before it is looked at again: a holder that ends in between is not missed.
      backend_->WatchRelease(info);
      lock = entry.Device->Lock();
    }
    if (lock == TJvHidDevice::LockResult::HeldElsewhere) {
      passedOverHeld_ = true;
      continue;
    }
    if (lock == TJvHidDevice::LockResult::Gone) {
      passedOverRefused_ = true;
      if (!std::exchange(entry.RefusalTold, true) && OnRefused) OnRefused(*entry.Device);
      continue;
    }
    entry.Claimed = true;
    HidDev = entry.Device.get();
    return true;
  }
  return false;
}

void TJvHidDeviceController::ReleaseDevice(TJvHidDevice*& HidDev) {
  TJvHidDevice* device = std::exchange(HidDev, nullptr);
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [device](const Entry& e) { return e.Device.get() == device; });
  if (it == entries_.end()) return;
  if (device->PluggedIn()) {
    *it = {std::make_unique<TJvHidDevice>(*backend_, device->Info()), false};
  } else {
    entries_.erase(it);
  }
}

std::vector<std::pair<const TJvHidDevice*, bool>> TJvHidDeviceController::Devices(
    int VendorID, int ProductID) const {
  std::vector<std::pair<const TJvHidDevice*, bool>> devices;
  for (const Entry& entry : entries_) {
    if (entry.Device->VendorID() == VendorID && entry.Device->ProductID() == ProductID)
      devices.emplace_back(entry.Device.get(), entry.Claimed);
  }
  return devices;
}

}  // namespace device
