#include "device/TJvHidDevice.h"

#include <utility>

namespace device {

TJvHidDevice::TJvHidDevice(HidBackend& backend, HidDeviceInfo info)
    : backend_(backend), info_(std::move(info)) {}

const THidPCaps& TJvHidDevice::Caps() {
  if (!caps_) caps_ = THidPCaps{backend_.OutputReportByteLength(info_)};
  return *caps_;
}

TJvHidDevice::LockResult TJvHidDevice::Lock() {
  if (handle_) return LockResult::Locked;
  if (backend_.HeldElsewhere(info_)) return LockResult::HeldElsewhere;
  bool accessDenied = false;
  handle_ = backend_.Open(info_, accessDenied);
  if (!handle_) {
    if (!accessDenied) return LockResult::Refused;
    // The user hears of a refusal once for each claim.
    if (!accessDeniedTold_ && OnAccess) {
      accessDeniedTold_ = true;
      OnAccess(*this, false);
    }
    return LockResult::Locked;
  }
  if (accessDeniedTold_ && OnAccess) OnAccess(*this, true);
  if (handle_->Lock()) return LockResult::Locked;
  handle_.reset();
  return LockResult::HeldElsewhere;
}

bool TJvHidDevice::WriteFile(const void* buffer, std::size_t length, std::size_t& written,
                             int slot) {
  written = 0;
  if (!pluggedIn_) return false;
  // A device that another process took meanwhile stays that process's.
  if (Lock() != LockResult::Locked || !handle_) return false;
  return handle_->Write(buffer, length, written, slot);
}

void TJvHidDevice::Unplug() {
  pluggedIn_ = false;
  handle_.reset();
}

}  // namespace device
