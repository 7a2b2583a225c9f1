#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/DeviceAttachment.h"
#include "core/Transmitter.h"
#include "device/HidBackend.h"
#include "device/TJvHidDeviceController.h"
#include "ui/CommandLine.h"

// The node without a window: the window's device controller, transmitter and attachment steps,
// with the packet size a setting, transmission always on, and a line on stderr for each event
// instead of a box.
class HeadlessNode {
 public:
  HeadlessNode(std::unique_ptr<device::HidBackend> backend, int packetSize,
               const std::string& deviceId);

  std::unique_ptr<device::TJvHidDeviceController> JvHidDeviceController;
  core::Transmitter Core;
  core::DeviceAttachment Attachment{Core, *JvHidDeviceController};
};

// What the node tells the service manager: "READY=1" once it listens, and "STATUS=…", as
// newline-separated assignments (sd_notify(3)).
using ServiceNotify = std::function<void(const std::string& assignments)>;

// The node over `backend` with the receivers that the options ask for, driven by `runLoop`, the
// system's event loop until a stop. Returns the exit status.
int RunNode(const CommandLine& options, std::unique_ptr<device::HidBackend> backend,
            const std::function<int()>& runLoop, const ServiceNotify& notify = {});
