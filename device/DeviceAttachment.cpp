/*
 * Keeps at most one transmitter claimed, driven by Arrival and DeviceChange, and reports through
 * optional hooks. Both claim through ClaimIfNoneHeld, then announce; levels follow only a fresh
 * claim with ReceiversOn set. HidDevice decides whether to claim, while claim_ holds the last
 * state told.
 */
#include "device/DeviceAttachment.h"

#include <utility>

namespace device {

std::string PassedOverMessage(const TJvHidDevice& device) {
  return "Passed over the transmitter at " + device.Info().Path +
         ": its node could not be opened as that transmitter's. It is tried again when the "
         "devices change.";
}

DeviceAttachment::DeviceAttachment(TJvHidDeviceController& controller) : controller_(controller) {}

bool DeviceAttachment::Concerns(const TJvHidDevice& device) const {
  // HidDevice is null when a claim starts, so comparing pointers alone could turn away the device
  // being opened.
  return claiming_ || &device == HidDevice;
}

void DeviceAttachment::Access(const TJvHidDevice& device, bool granted) {
  Tell(granted ? Claim::Driving : Claim::AccessRefused, &device);
  if (granted || !AccessDenied) return;
  AccessDenied("Access to the transmitter at " + device.Info().Path +
               " was refused, so nothing reaches it. " + controller_.AccessRemedy(device));
}

void DeviceAttachment::Tell(Claim claim, const TJvHidDevice* device) {
  claim_ = claim;
  if (ClaimChanged) ClaimChanged(claim, device);
}

bool DeviceAttachment::ClaimIfNoneHeld() {
  if (HidDevice != nullptr) return false;
  // If Access reports a refusal during ClaimDevice, claim_ becomes AccessRefused, and the Tell
  // below repeats that instead of Driving.
  claim_ = Claim::Driving;  // unless the claim's open is refused
  claiming_ = true;
  controller_.ClaimDevice(HidDevice, DeviceVendorID, DeviceProductID, DeviceId);
  claiming_ = false;
  if (HidDevice == nullptr) return false;
  if (Claimed) Claimed(*HidDevice);
  Tell(claim_, HidDevice);
  return true;
}

void DeviceAttachment::Release() {
  // Runs before ReleaseDevice because the hook is given the device itself.
  if (Released) Released(*HidDevice);
  controller_.ReleaseDevice(HidDevice);
}

// Unlike Release, tolerates holding nothing and doesn't call Released.
void DeviceAttachment::Unclaim() {
  if (HidDevice != nullptr) controller_.ReleaseDevice(HidDevice);
}

void DeviceAttachment::Arrival() {
  const bool claimed = ClaimIfNoneHeld();
  if (HidDevice != nullptr) {
    if (EnableControls) EnableControls(true);
    if (Announce) Announce();
    if (claimed && ReceiversOn && SendLevels) SendLevels();
  }
}

void DeviceAttachment::DeviceChange(bool tellNotFound) {
  // Releasing first lets the same call claim a replacement.
  if (HidDevice != nullptr && !HidDevice->PluggedIn()) Release();
  const bool claimed = ClaimIfNoneHeld();
  if (HidDevice != nullptr) {
    if (Announce) Announce();
    if (claimed && ReceiversOn && SendLevels) SendLevels();
  } else {
    if (tellNotFound && DeviceNotFound) DeviceNotFound();
    if (EnableControls) EnableControls(false);
    Tell(controller_.PassedOverHeld() ? Claim::OtherInstance : Claim::None, nullptr);
  }
}

}  // namespace device
