/*
 * Opens a HID device when it is first locked or written to, locks it for this process and passes
 * its reports to a ReportWriter. WriteFile goes through Lock each time, which returns at once
 * while the handle is open. Close undoes all of it, and a later write may open the device again
 * unless Unplug has barred that.
 */
#include "device/TJvHidDevice.h"

#include <cstring>
#include <utility>

namespace device {

TJvHidDevice::TJvHidDevice(HidBackend& backend, HidDeviceInfo info)
    : backend_(backend), info_(std::move(info)) {}

TJvHidDevice::~TJvHidDevice() {
  Close();
}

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
    if (!accessDenied) return LockResult::Gone;
    // The user hears of a refusal once for each claim.
    if (!accessDeniedTold_ && OnAccess) {
      accessDeniedTold_ = true;
      OnAccess(*this, false);
    }
    return LockResult::AccessRefused;
  }
  if (accessDeniedTold_ && OnAccess) OnAccess(*this, true);
  if (!handle_->Lock()) {
    handle_.reset();
    return LockResult::HeldElsewhere;
  }
  const bool threaded = handle_->WritesCanBlock();
  // The closure shares the handle, so a write still blocked after Close keeps it open until it
  // returns.
  writer_ = std::make_unique<ReportWriter>(
      [handle = handle_](std::span<const std::uint8_t> report) { return handle->Write(report); },
      Caps().OutputReportByteLength, threaded);
  return LockResult::Locked;
}

bool TJvHidDevice::WriteFile(const void* buffer, std::size_t length, std::size_t& written,
                             Ledger::Lane lane) {
  written = 0;
  if (!pluggedIn_) return false;
  // A device that another process took meanwhile stays that process's.
  if (Lock() != LockResult::Locked || !writer_) return false;
  if (length < sizeof(ReportBytes)) return false;
  ReportBytes report;
  std::memcpy(report.data(), buffer, report.size());
  writer_->Queue(report, lane);
  // Counts the report as queued; whether the device takes it is not known here.
  written = length;
  return true;
}

void TJvHidDevice::Close() {
  // The writer goes first, so that no waiting report starts once the lock is let go.
  writer_.reset();
  if (handle_) handle_->Unlock();
  handle_.reset();
}

void TJvHidDevice::Unplug() {
  pluggedIn_ = false;
  Close();
}

}  // namespace device
