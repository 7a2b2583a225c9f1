#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "device/DeviceAttachment.h"
#include "device/HidBackend.h"
#include "device/TJvHidDeviceController.h"
#include "universe/TransmitterOutput.h"
#include "universe/Universe.h"

// The node without a window: one device controller for the computer, and for each patch a
// universe that is always transmitted, with the transmitter claimed as its output. Each event is a
// line on stderr.
class Node {
 public:
  struct Output {
    Output(const Patch& patch, int packetSize, device::TJvHidDeviceController& controller);
    std::string Name;       // what names the transmitter, for the log
    std::string Listening;  // "sACN 1, Art-Net 0"
    int PacketSize;
    universe::Universe Universe;
    device::DeviceAttachment Attachment;  // the transmitter claimed for the patch
    universe::TransmitterOutput Transmitter{Attachment.HidDevice};
  };

  Node(std::unique_ptr<device::HidBackend> backend, const CommandLine& options);

  std::unique_ptr<device::TJvHidDeviceController> JvHidDeviceController;
  std::vector<std::unique_ptr<Output>> Outputs;  // by patch

 private:
  void NotFound(const Output& output) const;
};

// What the node tells the service manager: "READY=1" once it listens, "STATUS=…", and
// "WATCHDOG=1" while its event loop runs, as newline-separated assignments (sd_notify(3)).
struct ServiceManager {
  std::function<void(const std::string& assignments)> Notify;
  // How often the manager wants to hear that the loop runs (sd_watchdog_enabled(3)); none: never.
  std::chrono::microseconds Watchdog{0};
};

// The node over `backend` with the receivers that the options ask for, driven by `runLoop`, the
// system's event loop until a stop. Returns the exit status.
int RunNode(const CommandLine& options, std::unique_ptr<device::HidBackend> backend,
            const std::function<int()>& runLoop, const ServiceManager& manager = {});
