#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace device {

// One HID device present on the system, as a listing finds it. Listing opens no device.
struct HidDeviceInfo {
  std::string Identity;  // the same for as long as the device stays plugged in, never reused
  std::uint16_t VendorID = 0;
  std::uint16_t ProductID = 0;
  std::string Path;    // where the device is opened for writing
  std::string Port;    // the USB port path, as "1-1.2": the same after a replug; may be empty
  std::string Serial;  // the serial number the device reports; may be empty
};

// An open device. Closed when destroyed.
class HidHandle {
 public:
  virtual ~HidHandle() = default;
  enum class WriteResult {
    Done,
    TimedOut,  // the device took nothing before the system gave up: worth sending again
    Failed,    // lost: the device went, or refused it
  };
  // Writes one whole output report; may block for as long as the system lets a write take.
  virtual WriteResult Write(std::span<const std::uint8_t> report) = 0;
  // Whether a write can block (see ReportWriter); a handle whose writes return at once needs no
  // thread.
  virtual bool WritesCanBlock() const { return true; }
  // Takes the device for this process alone, until Unlock, the handle's close or the process's
  // end. False when another process has it.
  virtual bool Lock() { return true; }
  // Lets go of the lock on the thread that took it, where a write may still hold the handle open.
  virtual void Unlock() {}
};

// The system's device services, as the controller needs them.
class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // Starts listening for changes to the set of devices; `notify` is called on the user-interface
  // thread once for each notification. False when the services cannot be had at all.
  virtual bool Start(std::function<void()> notify) = 0;
  // Runs `call` from the event loop of the user-interface thread, after what waits there already;
  // never once the backend is gone.
  virtual void Post(std::function<void()> call) = 0;
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  // The device's output report length in bytes, report ID byte included; 0 when its report
  // description cannot be had.
  virtual std::size_t OutputReportByteLength(const HidDeviceInfo& info) = 0;
  // Opens the device for reading and writing; null when the open is refused, with `accessDenied`
  // set when the system refused it for want of permission.
  virtual std::unique_ptr<HidHandle> Open(const HidDeviceInfo& info, bool& accessDenied) = 0;
  // What the operator can do when the system refuses to open the device: one or two sentences.
  virtual std::string AccessRemedy(const HidDeviceInfo& info) const = 0;
  // Whether another process holds the device (HidHandle::Lock), found without opening it for
  // writing; false when that cannot be told.
  virtual bool HeldElsewhere(const HidDeviceInfo& /*info*/) { return false; }
  // Notifies once, as for a change to the set of devices, when a process that wrote to the device
  // lets go of it.
  virtual void WatchRelease(const HidDeviceInfo& /*info*/) {}
};

}  // namespace device
