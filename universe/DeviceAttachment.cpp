/*
 * Keeps one transmitter claimed for the universe and tells the optional callbacks what is held.
 * Arrival claims when the slot u_.HidDevice is empty; DeviceChange lets go of an unplugged device,
 * then tries to claim. Both announce the transmit state before a new claim gets its levels.
 */
#include "universe/DeviceAttachment.h"

#include <utility>

namespace universe {

std::string PassedOverMessage(const device::TJvHidDevice& device) {
  return "Passed over the transmitter at " + device.Info().Path +
         ": its node could not be opened as that transmitter's. It is tried again when the "
         "devices change.";
}

DeviceAttachment::DeviceAttachment(Universe& universe, device::TJvHidDeviceController& controller)
    : u_(universe), controller_(controller) {}

bool DeviceAttachment::Concerns(const device::TJvHidDevice& device) const {
  return claiming_ || &device == u_.HidDevice;
}

void DeviceAttachment::Access(const device::TJvHidDevice& device, bool granted) {
  Hold(granted ? Holding::Transmitter : Holding::AccessRefused, &device);
  if (granted || !AccessDenied) return;
  AccessDenied("Access to the transmitter at " + device.Info().Path +
               " was refused, so nothing reaches it. " + controller_.AccessRemedy(device));
}

void DeviceAttachment::Hold(Holding holding, const device::TJvHidDevice* device) {
  holding_ = holding;
  if (Held) Held(holding, device);
}

bool DeviceAttachment::ClaimIfNoneHeld() {
  if (u_.HidDevice != nullptr) return false;
  holding_ = Holding::Transmitter;  // unless the claim's open is refused
  // The slot may still be null while the claim runs, so Concerns answers true for whatever device
  // it is asked about.
  claiming_ = true;
  controller_.ClaimDevice(u_.HidDevice, DeviceVendorID, DeviceProductID, DeviceId);
  claiming_ = false;
  if (u_.HidDevice == nullptr) return false;
  if (Claimed) Claimed(*u_.HidDevice);
  // Access may have set holding_ to AccessRefused during the claim, so the value that stands is
  // reported.
  Hold(holding_, u_.HidDevice);
  return true;
}

void DeviceAttachment::Release() {
  // Runs before the device is given up, while the reference is still good. HidDevice must not be
  // null here.
  if (Released) Released(*u_.HidDevice);
  controller_.ReleaseDevice(u_.HidDevice);
}

void DeviceAttachment::Arrival() {
  const bool claimed = ClaimIfNoneHeld();
  if (u_.HidDevice != nullptr) {
    if (EnableControls) EnableControls(true);
    if (Announce) Announce();
    if (claimed && ReceiversOn) u_.SendLevels();
  }
}

void DeviceAttachment::DeviceChange() {
  // ClaimIfNoneHeld stops at a filled slot, so an unplugged device has to go first to make room
  // for another.
  if (u_.HidDevice != nullptr && !u_.HidDevice->PluggedIn()) Release();
  const bool claimed = ClaimIfNoneHeld();
  if (u_.HidDevice != nullptr) {
    if (Announce) Announce();
    if (claimed && ReceiversOn) u_.SendLevels();
  } else {
    if (DeviceNotFound) DeviceNotFound();
    if (EnableControls) EnableControls(false);
    Hold(controller_.PassedOverHeld() ? Holding::HeldElsewhere : Holding::None, nullptr);
  }
}

}  // namespace universe
