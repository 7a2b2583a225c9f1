#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/HidBackend.h"

namespace device {

// The Windows calls that the HID backend makes, one function each, so that tests can answer them
// with recorded results. A handle is the system's HANDLE; null when an open failed.
class HidApi {
 public:
  using Handle = void*;
  struct Attributes {
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
  };
  // An open's access: for writing reports, or only for queries of the device's attributes.
  enum class Access { ReadWrite, Query };

  virtual ~HidApi() = default;
  // Calls `changed` on the thread that called this, from its message loop, whenever a HID
  // interface arrives or is removed: RegisterDeviceNotification for the HID interface class on a
  // message-only window, which takes WM_DEVICECHANGE. False when that cannot be had.
  virtual bool WatchDevices(std::function<void()> changed) = 0;
  // Runs `call` from the message loop of the thread that watches, after what waits there.
  virtual void Post(std::function<void()> call) = 0;
  // The device paths of the present HID interfaces: SetupDiGetClassDevs on HidD_GetHidGuid's class
  // with DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, then SetupDiEnumDeviceInterfaces and
  // SetupDiGetDeviceInterfaceDetail for each.
  virtual std::vector<std::string> InterfacePaths() = 0;
  // CreateFile, shared for reading and writing by other openers. Null when refused, with
  // `accessDenied` set when for want of permission (ERROR_ACCESS_DENIED) or because another program
  // holds it alone (ERROR_SHARING_VIOLATION).
  virtual Handle Open(const std::string& path, Access access, bool& accessDenied) = 0;
  virtual bool GetAttributes(Handle device, Attributes& attributes) = 0;  // HidD_GetAttributes
  // HidD_GetSerialNumberString, as UTF-8; empty when the device reports none.
  virtual std::string SerialNumber(Handle device) = 0;
  // Where the device is plugged in, the same after a replug into the same port: the first of the
  // USB device's location paths (CM_DRP_LOCATION_PATHS of the HID interface's parent), as
  // "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"; empty when it cannot be had.
  virtual std::string LocationPath(const std::string& interfacePath) = 0;
  // HidP_GetCaps' OutputReportByteLength, from HidD_GetPreparsedData.
  virtual bool GetOutputReportByteLength(Handle device, std::size_t& length) = 0;
  // WriteFile of one whole output report, overlapped and waited for a bounded time; a write that
  // the device does not take in that time is cancelled (CancelIoEx) and reported as timed out.
  virtual HidHandle::WriteResult Write(Handle device, const void* report, std::size_t length) = 0;
  virtual void Close(Handle device) = 0;

  // One transmitter per process: a device is taken by owning a mutex named for its identity, in
  // the namespace that every session sees. Null when another process, or another thread, owns it.
  virtual Handle LockDevice(const std::string& identity) = 0;
  virtual void UnlockDevice(Handle taken) = 0;  // on the thread that took it
  // Whether another process or thread owns the device's mutex, found without taking it for long.
  virtual bool HeldElsewhere(const std::string& identity) = 0;
  // Calls the watcher's `changed` once, from the watching thread's message loop, when the process
  // that holds the device ends: a process holds its transmitter until it ends, as the window and
  // the node do.
  virtual void WatchRelease(const std::string& identity) = 0;
};

}  // namespace device
