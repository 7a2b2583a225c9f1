#pragma once

#include <functional>
#include <string>

#include "device/TJvHidDeviceController.h"

namespace device {

inline constexpr int DeviceVendorID = 0x04B4;
inline constexpr int DeviceProductID = 0xF23F;

// Where the claim of a transmitter stands, for the operator to see.
enum class Claim {
  Driving,        // claimed, and reports reach it
  None,           // no transmitter: waiting for one
  OtherInstance,  // waiting for the one that another instance holds
  AccessRefused,  // claimed, but the system refuses to open it: nothing reaches it
};

// The transmitter passed over, and why: what to tell the user.
std::string PassedOverMessage(const TJvHidDevice& device);

// Claims a transmitter for one owner (a universe's output) when the HID controller reports,
// releases it once unplugged, and announces the transmit state to it. What the window or the node
// shows of it is theirs, through the hooks, each of which may be left empty.
class DeviceAttachment {
 public:
  explicit DeviceAttachment(TJvHidDeviceController& controller);

  // The transmitter held, or none.
  TJvHidDevice* HidDevice = nullptr;

  // Claims only the transmitter that this names (device::Names); any when empty.
  std::string DeviceId;

  std::function<void(bool enabled)> EnableControls;
  std::function<void()> Announce;
  std::function<void()> DeviceNotFound;  // returns once the operator has seen it
  std::function<void(const TJvHidDevice& device)> Claimed;
  std::function<void(const TJvHidDevice& device)> Released;
  // The held transmitter's node refused to open for want of permission: what to tell the user.
  std::function<void(const std::string& message)> AccessDenied;
  // Where the claim stands, after each change, with the transmitter it concerns, if any.
  std::function<void(Claim claim, const TJvHidDevice* device)> ClaimChanged;
  // While levels come from the network, a newly claimed transmitter gets them after its
  // announcement, through SendLevels.
  bool ReceiversOn = false;
  std::function<void()> SendLevels;

  // OnArrival: claim when nothing is held; while a device is held, open the controls and announce.
  void Arrival();
  // OnDeviceChange: release an unplugged device, claim when nothing is held, then announce, or
  // tell that there is no transmitter (unless not `tellNotFound`) and close the controls.
  void DeviceChange(bool tellNotFound = true);
  // The controller's OnAccess, where it concerns this attachment's claim (Concerns).
  void Access(const TJvHidDevice& device, bool granted);
  bool Concerns(const TJvHidDevice& device) const;
  // Lets the transmitter go, as when its patch is taken away: nothing more is sent to it, and it
  // is free to be claimed again.
  void Unclaim();

 private:
  bool ClaimIfNoneHeld();
  void Release();
  void Tell(Claim claim, const TJvHidDevice* device);

  TJvHidDeviceController& controller_;
  Claim claim_ = Claim::None;
  bool claiming_ = false;
};

}  // namespace device
