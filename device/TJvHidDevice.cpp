#include "device/TJvHidDevice.h"

#include <utility>

namespace device {

TJvHidDevice::TJvHidDevice(HidBackend& backend, HidDeviceInfo info)
    : backend_(backend), info_(std::move(info)) {}

const THidPCaps& TJvHidDevice::Caps() {
  if (!caps_) caps_ = THidPCaps{backend_.OutputReportByteLength(info_)};
  return *caps_;
}

bool TJvHidDevice::Lock() {
  if (handle_) return true;
  if (backend_.HeldElsewhere(info_)) return false;
  handle_ = backend_.Open(info_);
  if (!handle_) return true;  // not open yet: each write tries again
  if (handle_->Lock()) return true;
  handle_.reset();
  return false;
}

bool TJvHidDevice::WriteFile(const void* buffer, std::size_t length, std::size_t& written,
                             int slot) {
  written = 0;
  if (!pluggedIn_) return false;
  // A device that another process took meanwhile stays that process's.
  if (!Lock() || !handle_) return false;
  return handle_->Write(buffer, length, written, slot);
}

void TJvHidDevice::Unplug() {
  pluggedIn_ = false;
  handle_.reset();
}

}  // namespace device
