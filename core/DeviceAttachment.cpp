/*
 * Turns the controller's reports into claims and releases of the one device in t_.HidDevice, and
 * passes the outcome to the hooks. Arrival and DeviceChange both claim through ClaimIfNoneHeld,
 * during which OnAccess may change holding_.
 */
#include "core/DeviceAttachment.h"

namespace core {

DeviceAttachment::DeviceAttachment(Transmitter& transmitter,
                                   device::TJvHidDeviceController& controller)
    : t_(transmitter), controller_(controller) {
  controller_.OnAccess = [this](const device::TJvHidDevice& device, bool granted) {
    Hold(granted ? Holding::Transmitter : Holding::AccessRefused, &device);
    if (granted || !AccessDenied) return;
    AccessDenied("Access to the transmitter at " + device.Info().Path +
                 " was refused, so nothing reaches it. " + controller_.AccessRemedy(device));
  };
  controller_.OnRefused = [this](const device::TJvHidDevice& device) {
    if (!PassedOver) return;
    PassedOver("Passed over the transmitter at " + device.Info().Path +
               ": its node could not be opened as that transmitter's. It is tried again when the "
               "devices change.");
  };
}

void DeviceAttachment::Hold(Holding holding, const device::TJvHidDevice* device) {
  holding_ = holding;
  if (Held) Held(holding, device);
}

bool DeviceAttachment::ClaimIfNoneHeld() {
  if (t_.HidDevice != nullptr) return false;
  holding_ = Holding::Transmitter;  // unless the claim's open is refused
  controller_.ClaimDevice(t_.HidDevice, DeviceVendorID, DeviceProductID);
  if (t_.HidDevice == nullptr) return false;
  if (Claimed) Claimed(*t_.HidDevice);
  // Reports holding_ rather than a fixed Transmitter: a refusal during ClaimDevice has made it
  // AccessRefused by now.
  Hold(holding_, t_.HidDevice);
  return true;
}

void DeviceAttachment::Release() {
  // The hook comes first, while t_.HidDevice still points to the device.
  if (Released) Released(*t_.HidDevice);
  controller_.ReleaseDevice(t_.HidDevice);
}

void DeviceAttachment::Arrival() {
  const bool claimed = ClaimIfNoneHeld();
  if (t_.HidDevice != nullptr) {
    EnablePanel(true);
    Announce();
    // claimed is true only for a device taken in this call, so one already held is announced again
    // without its levels being resent.
    if (claimed && ReceiversOn) t_.SendLevels();
  }
}

void DeviceAttachment::DeviceChange() {
  // Releasing first lets the same call claim another transmitter in place of the unplugged one.
  if (t_.HidDevice != nullptr && !t_.HidDevice->PluggedIn()) Release();
  const bool claimed = ClaimIfNoneHeld();
  if (t_.HidDevice != nullptr) {
    Announce();
    if (claimed && ReceiversOn) t_.SendLevels();
  } else {
    DeviceNotFound();
    EnablePanel(false);
    Hold(controller_.PassedOverHeld() ? Holding::HeldElsewhere : Holding::None, nullptr);
  }
}

}  // namespace core
