#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "device/HidBackend.h"
#include "device/ReportWriter.h"

namespace device {

struct THidPCaps {
  std::size_t OutputReportByteLength = 0;
};

// One listed HID device. It reaches the device only through its backend and only once written to.
class TJvHidDevice {
 public:
  TJvHidDevice(HidBackend& backend, HidDeviceInfo info);
  TJvHidDevice(const TJvHidDevice&) = delete;
  TJvHidDevice& operator=(const TJvHidDevice&) = delete;
  virtual ~TJvHidDevice();

  const HidDeviceInfo& Info() const { return info_; }
  std::uint16_t VendorID() const { return info_.VendorID; }
  std::uint16_t ProductID() const { return info_.ProductID; }
  // True from listing until a pass no longer finds the device; never true again after that.
  bool PluggedIn() const { return pluggedIn_; }

  // Fetched at the first query and reused.
  virtual const THidPCaps& Caps();

  // Told, once, when the system refuses to open the device for want of permission (false), and
  // when it opens after such a refusal (true).
  std::function<void(const TJvHidDevice& device, bool granted)> OnAccess;

  enum class LockResult {
    Locked,         // this process's now
    AccessRefused,  // the system refuses this user access; the claim stands, and each write tries
                    // again, so that access granted meanwhile works at once
    HeldElsewhere,  // another process holds it
    Gone,           // its node cannot be opened as the listed device's (it went, or another
                    // device took it): worth trying again only once the devices change
  };
  // Takes the device for this process, opening it now if it can be opened.
  LockResult Lock();

  // One output report, handed to the device's writer (ReportWriter): the caller never waits for
  // the device. Opens the device at the first write; a refused open fails this write and is tried
  // again at the next. Nothing is written once the device is unplugged.
  // `lane`: the operator's own changes go ahead of others that wait (Ledger).
  virtual bool WriteFile(const void* buffer, std::size_t length, std::size_t& written,
                         Ledger::Lane lane = Ledger::Lane::Other);
  // What waits for the device; nothing before the first write.
  ReportWriter::Backlog Behind() const {
    return writer_ ? writer_->Behind() : ReportWriter::Backlog{};
  }

 private:
  friend class TJvHidDeviceController;
  void Unplug();

  HidBackend& backend_;
  HidDeviceInfo info_;
  bool pluggedIn_ = true;
  std::optional<THidPCaps> caps_;
  void Close();

  std::shared_ptr<HidHandle> handle_;  // shared with the writer, which may hold it in a write
  std::unique_ptr<ReportWriter> writer_;
  bool accessDeniedTold_ = false;
};

}  // namespace device
