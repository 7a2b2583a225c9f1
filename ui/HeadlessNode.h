#pragma once

#include <memory>
#include <string>

#include "core/DeviceAttachment.h"
#include "core/Transmitter.h"
#include "device/HidBackend.h"
#include "device/TJvHidDeviceController.h"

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
