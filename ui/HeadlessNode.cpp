/*
 * Runs the transmitter without a window. HeadlessNode joins the device controller, the attachment
 * steps and the transmitter core, and turns their events into lines on stderr. RunNode adds the
 * network receivers, whose levels go straight to the core, and keeps the state behind the status
 * text in local variables that its callbacks share by reference. Those callbacks work because the
 * event loop runs inside RunNode, while the locals are still alive.
 */
#include "ui/HeadlessNode.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>

#include "core/RangeCheck.h"
#include "core/TransmitterState.h"
#include "net/LineLimit.h"
#include "net/Timer.h"
#include "ui/NetworkInput.h"

namespace {

// Gives the path alone when the port is unknown, otherwise the path followed by the port in
// brackets.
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
  // Takes over the handler assigned just above, so it has to come after that assignment.
  Attachment.PassedOver = Attachment.AccessDenied;
  Attachment.ReceiversOn = true;
}

int RunNode(const CommandLine& options, std::unique_ptr<device::HidBackend> backend,
            const std::function<int()>& runLoop, const ServiceNotify& notify) {
  // The packet size is dereferenced without a test: the options must yield one before RunNode is
  // called.
  HeadlessNode node(std::move(backend), *options.StartPacketSize(), options.DeviceId);
  // Declared after the node, and so destroyed before it: the callback holds a reference to the
  // node.
  NetworkInput network(
      [&node](std::span<const core::ChannelLevel> changed) { node.Core.ReceiveLevels(changed); });

  // What `systemctl status` shows: the transmitter and the sources, as they change.
  std::string holding = "waiting for a transmitter";
  int sources = 0;
  bool ready = false;
  // Built afresh from the current variables at each call. With universe 1, one source and no
  // transmitter it reads "STATUS=waiting for a transmitter; listening to sACN 1, 1 source live".
  const auto status = [&] {
    return "STATUS=" + holding + "; listening to " + options.Listening() + ", " +
           std::to_string(sources) + (sources == 1 ? " source" : " sources") + " live";
  };
  // Stays silent until the ports are taken, so no status goes out ahead of READY=1; changes before
  // that still reach the variables and show in the first message.
  const auto report = [&] {
    if (ready && notify) notify(status());
  };
  node.Attachment.Held = [&](core::Holding held, const device::TJvHidDevice* device) {
    // The device is dereferenced only in the two cases that name one; the other two leave the
    // pointer alone.
    switch (held) {
      case core::Holding::Transmitter:
        holding = "driving the transmitter at " + Describe(*device);
        break;
      case core::Holding::AccessRefused:
        holding = "refused access to the transmitter at " + Describe(*device);
        break;
      case core::Holding::None:
        holding = "waiting for a transmitter";
        break;
      case core::Holding::HeldElsewhere:
        holding = "waiting for the transmitter that another instance holds";
        break;
    }
    report();
  };
  // Lines about sources are limited, so that a flood of them keeps the rest in the journal.
  net::LineLimit limit;
  // True while the timer is pending, so that a run of refused lines is summed up in one message.
  bool telling = false;
  net::Timer tellLeftOut([&] {
    telling = false;
    std::fprintf(stderr, "usb-transmitter: %zu more lines about sources left out.\n",
                 limit.TakeLeftOut());
  });
  const auto sourceLine = [&](const std::string& line) {
    const auto now = net::Clock::now();
    if (limit.Take(now)) {
      std::fprintf(stderr, "usb-transmitter: %s\n", line.c_str());
    } else if (!std::exchange(telling, true)) {
      // Rounded up to whole milliseconds: 0.4 ms left becomes 1 ms, where cutting it to 0 would
      // fire before the limit's time has come.
      tellLeftOut.Start(std::chrono::ceil<std::chrono::milliseconds>(*limit.TellAt() - now));
    }
  };
  network.OnSource = [&](const std::string& source, bool present) {
    sourceLine(source + (present ? " appeared." : " lost."));
    sources += present ? 1 : -1;
    report();
  };
  network.OnTurnedAway = [&](const std::string& source) {
    sourceLine("every place for a source is taken: turned away " + source + ".");
  };
  // The handlers are in place by now, so a source heard early is counted too. On failure the
  // function leaves before READY=1 is sent.
  if (!network.Listen(options)) return EXIT_FAILURE;
  std::fprintf(stderr, "usb-transmitter: listening to %s.\n", options.Listening().c_str());
  ready = true;
  if (notify) notify("READY=1\n" + status());
  return runLoop();
}
