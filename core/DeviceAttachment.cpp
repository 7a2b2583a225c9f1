#include "core/DeviceAttachment.h"

namespace core {

DeviceAttachment::DeviceAttachment(Transmitter& transmitter,
                                   device::TJvHidDeviceController& controller)
    : t_(transmitter), controller_(controller) {
  controller_.OnAccessDenied = [this](const device::TJvHidDevice& device) {
    if (!AccessDenied) return;
    AccessDenied("Access to the transmitter at " + device.Info().Path +
                 " was refused, so nothing reaches it. " + controller_.AccessRemedy());
  };
}

bool DeviceAttachment::ClaimIfNoneHeld() {
  if (t_.HidDevice != nullptr) return false;
  controller_.ClaimDevice(t_.HidDevice, DeviceVendorID, DeviceProductID);
  if (t_.HidDevice != nullptr && Claimed) Claimed(*t_.HidDevice);
  return t_.HidDevice != nullptr;
}

void DeviceAttachment::Release() {
  if (Released) Released(*t_.HidDevice);
  controller_.ReleaseDevice(t_.HidDevice);
}

void DeviceAttachment::Arrival() {
  const bool claimed = ClaimIfNoneHeld();
  if (t_.HidDevice != nullptr) {
    EnablePanel(true);
    Announce();
    if (claimed && ReceiversOn) t_.SendLevels();
  }
}

void DeviceAttachment::DeviceChange() {
  if (t_.HidDevice != nullptr && !t_.HidDevice->PluggedIn()) Release();
  const bool claimed = ClaimIfNoneHeld();
  if (t_.HidDevice != nullptr) {
    Announce();
    if (claimed && ReceiversOn) t_.SendLevels();
  } else {
    DeviceNotFound();
    EnablePanel(false);
  }
}

}  // namespace core
