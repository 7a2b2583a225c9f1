#pragma once

#include <chrono>
#include <memory>

#include "device/windows/HidApi.h"

namespace platform::windows {
class PostedCalls;
}

namespace device {

// HidApi through the system's SetupAPI, HID and file calls.
class SystemHidApi final : public HidApi {
 public:
  // A write that the device has not taken after `writeTimeout` is cancelled: the time that Linux's
  // usbhid gives an output report.
  explicit SystemHidApi(std::chrono::milliseconds writeTimeout = std::chrono::seconds(5));
  ~SystemHidApi() override;
  SystemHidApi(const SystemHidApi&) = delete;
  SystemHidApi& operator=(const SystemHidApi&) = delete;

  // The class of the message-only window that takes the device notifications.
  static constexpr const wchar_t* WindowClass = L"UsbTransmitterDeviceNotifications";

  bool WatchDevices(std::function<void()> changed) override;
  void Post(std::function<void()> call) override;
  std::vector<std::string> InterfacePaths() override;
  Handle Open(const std::string& path, Access access, bool& accessDenied) override;
  bool GetAttributes(Handle device, Attributes& attributes) override;
  std::string SerialNumber(Handle device) override;
  std::string LocationPath(const std::string& interfacePath) override;
  bool GetOutputReportByteLength(Handle device, std::size_t& length) override;
  HidHandle::WriteResult Write(Handle device, const void* report, std::size_t length) override;
  void Close(Handle device) override;
  Handle LockDevice(const std::string& identity) override;
  void UnlockDevice(Handle taken) override;
  bool HeldElsewhere(const std::string& identity) override;
  void WatchRelease(const std::string& identity) override;

  // For the window's procedure and the waits: what they tell.
  struct Watch;
  struct Taken;
  void DevicesChanged();
  void Released(Watch* watch);

 private:
  // The posted calls, made on the thread that first watches or posts.
  void MakePosts();

  std::chrono::milliseconds writeTimeout_;
  std::function<void()> changed_;
  std::unique_ptr<platform::windows::PostedCalls> posts_;
  void* window_ = nullptr;        // HWND that takes WM_DEVICECHANGE
  void* notification_ = nullptr;  // HDEVNOTIFY
  std::vector<Watch*> watches_;   // releases still awaited
};

}  // namespace device
