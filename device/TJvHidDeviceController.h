#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/HidBackend.h"
#include "device/TJvHidDevice.h"

namespace device {

// Whether `id` names the device: its USB port path ("1-1.2"), its node ("/dev/hidraw3" or
// "hidraw3"), or its serial number.
bool Names(const HidDeviceInfo& info, std::string_view id);

class TJvHidDeviceController;
using TJvHidPlugEvent = std::function<void(TJvHidDevice* HidDev)>;
using TJvHidChangeEvent = std::function<void(TJvHidDeviceController* Sender)>;

// Keeps the list of HID devices present and hands them out. Each notification from the system runs
// one pass over the list: removals first, then arrivals, each announced by OnArrival, then one
// OnDeviceChange when anything changed.
class TJvHidDeviceController {
 public:
  // Queues the start-up notification, unless the system's device services cannot be had; then no
  // event is ever raised.
  explicit TJvHidDeviceController(std::unique_ptr<HidBackend> backend);
  ~TJvHidDeviceController();
  TJvHidDeviceController(const TJvHidDeviceController&) = delete;
  TJvHidDeviceController& operator=(const TJvHidDeviceController&) = delete;

  TJvHidPlugEvent OnArrival;
  TJvHidChangeEvent OnDeviceChange;
  // The held device could not be opened for want of permission (false), once per claim; it
  // opened after that (true).
  std::function<void(const TJvHidDevice& device, bool granted)> OnAccess;
  // A listed device was passed over: its node cannot be opened as its own (see
  // TJvHidDevice::LockResult::Gone); once for each plug-in. The next pass tries it again.
  std::function<void(const TJvHidDevice& device)> OnRefused;
  // Whether the last claim passed over a device that another process holds.
  bool PassedOverHeld() const { return passedOverHeld_; }
  // What the operator can do about a refused open on this system.
  std::string AccessRemedy(const TJvHidDevice& device) const {
    return backend_->AccessRemedy(device.Info());
  }

  // Claims the first unclaimed listed device with these IDs into `HidDev`, of those that `id`
  // names (see Names) unless it is empty; leaves it empty when there is none. A claimed device is
  // reserved until released. A device that another process holds is passed over, and a pass is
  // made when that process lets go of it.
  bool ClaimDevice(TJvHidDevice*& HidDev, int VendorID, int ProductID, std::string_view id = {});
  // Empties `HidDev` and disposes of the device. An unplugged device leaves the list; one still
  // plugged in is put back, unclaimed, as a new object.
  void ReleaseDevice(TJvHidDevice*& HidDev);
  // The listed devices with these IDs, and whether each is claimed.
  std::vector<std::pair<const TJvHidDevice*, bool>> Devices(int VendorID, int ProductID) const;

 private:
  struct Entry {
    std::unique_ptr<TJvHidDevice> Device;
    bool Claimed = false;
    bool RefusalTold = false;
  };

  void DeviceChange(bool startUp);
  void Pass(bool startUp);

  std::unique_ptr<HidBackend> backend_;
  std::vector<Entry> entries_;
  bool inPass_ = false;
  bool notifiedDuringPass_ = false;
  bool passedOverHeld_ = false;     // a claim passed over a device that another process holds
  bool passedOverRefused_ = false;  // or over one whose node it could not open as the device's
};

}  // namespace device
