#include "ui/HeadlessNode.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>

#include "core/RangeCheck.h"
#include "core/TransmitterState.h"
#include "ui/NetworkInput.h"

namespace {

std::string Describe(const device::TJvHidDevice& device) {
  const device::HidDeviceInfo& info = device.Info();
  return info.Path + (info.Port.empty() ? "" : " (USB port " + info.Port + ")");
}

}  // namespace

HeadlessNode::HeadlessNode(std::unique_ptr<device::HidBackend> backend, int packetSize,
                           const std::string& deviceId)
    : JvHidDeviceController(std::make_unique<device::TJvHidDeviceController>(std::move(backend))) {
  // What the window's first activation and its packet-size bar would set.
  core::FaderEventsEnabled = true;
  core::PacketSize = core::RangeChecked<std::uint16_t>(packetSize);
  core::CurrentBlock = 0;

  JvHidDeviceController->DeviceId = deviceId;
  JvHidDeviceController->OnArrival = [this](device::TJvHidDevice*) { Attachment.Arrival(); };
  JvHidDeviceController->OnDeviceChange = [this](device::TJvHidDeviceController*) {
    Attachment.DeviceChange();
  };
  Attachment.EnablePanel = [](bool) {};
  Attachment.Announce = [this] { Core.CheckBox1Click(); };
  Attachment.DeviceNotFound = [] { std::fputs("usb-transmitter: Device is not found!\n", stderr); };
  Attachment.Claimed = [](const device::TJvHidDevice& device) {
    std::fprintf(stderr, "usb-transmitter: claimed the transmitter at %s.\n",
                 Describe(device).c_str());
  };
  Attachment.Released = [](const device::TJvHidDevice& device) {
    std::fprintf(stderr, "usb-transmitter: released the transmitter at %s: it was unplugged.\n",
                 Describe(device).c_str());
  };
  Attachment.AccessDenied = [](const std::string& message) {
    std::fprintf(stderr, "usb-transmitter: %s\n", message.c_str());
  };
  Attachment.ReceiversOn = true;
}

int RunNode(const CommandLine& options, std::unique_ptr<device::HidBackend> backend,
            const std::function<int()>& runLoop) {
  HeadlessNode node(std::move(backend), options.PacketSize, options.DeviceId);
  NetworkInput network(
      [&node](std::span<const core::ChannelLevel> changed) { node.Core.ReceiveLevels(changed); });
  network.OnSource = [](const std::string& source, bool present) {
    std::fprintf(stderr, "usb-transmitter: %s %s.\n", source.c_str(),
                 present ? "appeared" : "lost");
  };
  if (!network.Listen(options)) return EXIT_FAILURE;
  std::fprintf(stderr, "usb-transmitter: listening to %s.\n", options.Listening().c_str());
  return runLoop();
}
