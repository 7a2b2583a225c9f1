#pragma once

#include "device/windows/HidApi.h"

namespace device {

// HidApi through the system's SetupAPI, HID and file calls.
class SystemHidApi final : public HidApi {
 public:
  SystemHidApi() = default;
  ~SystemHidApi() override;
  SystemHidApi(const SystemHidApi&) = delete;
  SystemHidApi& operator=(const SystemHidApi&) = delete;

  // The class of the message-only window that takes the device notifications.
  static constexpr const char* WindowClass = "UsbTransmitterDeviceNotifications";

  bool WatchDevices(std::function<void()> changed) override;
  void Post(std::function<void()> call) override;
  std::vector<std::string> InterfacePaths() override;
  Handle Open(const std::string& path, Access access, bool& accessDenied) override;
  bool GetAttributes(Handle device, Attributes& attributes) override;
  std::string SerialNumber(Handle device) override;
  std::string LocationPath(const std::string& interfacePath) override;
  bool GetOutputReportByteLength(Handle device, std::size_t& length) override;
  bool Write(Handle device, const void* report, std::size_t length) override;
  void Close(Handle device) override;
  Handle LockDevice(const std::string& identity) override;
  void UnlockDevice(Handle taken) override;
  bool HeldElsewhere(const std::string& identity) override;
  void WatchRelease(const std::string& identity) override;

  // For the window's procedure and the waits: what their messages tell.
  struct Watch;
  struct Taken;
  void DevicesChanged();
  void Released(void* watch);

 private:
  bool MakeWindow();

  std::function<void()> changed_;
  void* window_ = nullptr;        // HWND
  void* notification_ = nullptr;  // HDEVNOTIFY
  std::vector<Watch*> watches_;   // releases still awaited
};

}  // namespace device
