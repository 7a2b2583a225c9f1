#pragma once

#include <functional>
#include <string>

#include "core/Transmitter.h"
#include "device/TJvHidDeviceController.h"

namespace core {

inline constexpr int DeviceVendorID = 0x04B4;
inline constexpr int DeviceProductID = 0xF23F;

// Where the claim of a transmitter stands, for the operator to see.
enum class Holding {
  Transmitter,    // held, and reports reach it
  None,           // no transmitter: waiting for one
  HeldElsewhere,  // waiting for the one that another instance holds
  AccessRefused,  // held, but the system refuses to open it: nothing reaches it
};

// What the window and the headless node do when the HID controller reports: claim the
// transmitter, release it once unplugged, and announce the transmit state to it. What each of them
// shows of it is theirs, through the hooks.
class DeviceAttachment {
 public:
  DeviceAttachment(Transmitter& transmitter, device::TJvHidDeviceController& controller);

  std::function<void(bool enabled)> EnablePanel;
  std::function<void()> Announce;
  std::function<void()> DeviceNotFound;  // returns once the operator has seen it
  std::function<void(const device::TJvHidDevice& device)> Claimed;
  std::function<void(const device::TJvHidDevice& device)> Released;
  // The held transmitter's node refused to open for want of permission: what to tell the user.
  std::function<void(const std::string& message)> AccessDenied;
  // A transmitter was passed over, and why: what to tell the user.
  std::function<void(const std::string& message)> PassedOver;
  // Where the claim stands, after each change, with the transmitter it concerns, if any.
  std::function<void(Holding holding, const device::TJvHidDevice* device)> Held;
  // While levels come from the network, a newly claimed transmitter gets them after its
  // announcement.
  bool ReceiversOn = false;

  // OnArrival: claim when nothing is held; while a device is held, open the controls and announce.
  void Arrival();
  // OnDeviceChange: release an unplugged device, claim when nothing is held, then announce, or
  // tell that there is no transmitter and close the controls.
  void DeviceChange();

 private:
  bool ClaimIfNoneHeld();
  void Release();
  void Hold(Holding holding, const device::TJvHidDevice* device);

  Transmitter& t_;
  device::TJvHidDeviceController& controller_;
  Holding holding_ = Holding::None;
};

}  // namespace core
