#pragma once

#include <memory>
#include <string>

#include "device/HidBackend.h"
#include "loop/Timer.h"
#include "loop/linux/EventLoop.h"

struct udev;
struct udev_monitor;

namespace device {

// HID devices through hidraw: listed from sysfs, followed through a udev monitor, written through
// /dev/hidrawN. Listing opens no device; only a device that is written to is ever opened.
class LinuxHidBackend final : public HidBackend {
 public:
  explicit LinuxHidBackend(std::string sysRoot = "/sys", std::string devRoot = "/dev");
  ~LinuxHidBackend() override;
  LinuxHidBackend(const LinuxHidBackend&) = delete;
  LinuxHidBackend& operator=(const LinuxHidBackend&) = delete;

  bool Start(std::function<void()> notify) override;
  void Post(std::function<void()> call) override;
  std::vector<HidDeviceInfo> Enumerate() override;
  std::size_t OutputReportByteLength(const HidDeviceInfo& info) override;
  std::unique_ptr<HidHandle> Open(const HidDeviceInfo& info, bool& accessDenied) override;
  std::string AccessRemedy(const HidDeviceInfo& info) const override;
  bool HeldElsewhere(const HidDeviceInfo& info) override;
  void WatchRelease(const HidDeviceInfo& info) override;

 private:
  void ReceiveEvent();
  void ReceiveRelease();
  void PassAfterRelease();

  std::string sysRoot_;
  std::string devRoot_;
  std::function<void()> notify_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  std::unique_ptr<net::EventLoop::Watch> monitorWatch_;
  int inotify_ = -1;  // watches the nodes of devices that other processes hold
  std::unique_ptr<net::EventLoop::Watch> releases_;
  std::unique_ptr<net::Timer> again_;  // the next pass after a holder's close
  bool afterRelease_ = false;          // in a pass that a holder's close started
  int retries_ = 0;                    // passes made again since that close
  std::shared_ptr<bool> alive_ = std::make_shared<bool>();  // what is posted runs only while it is
};

}  // namespace device
