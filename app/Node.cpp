#include "app/Node.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "app/NetworkInput.h"
#include "net/LineLimit.h"
#include "net/Timer.h"

namespace {

std::string Describe(const device::HidDeviceInfo& info) {
  return info.Path + (info.Port.empty() ? "" : " (USB port " + info.Port + ")");
}

std::string Describe(const device::TJvHidDevice& device) {
  return Describe(device.Info());
}

bool IsTransmitter(const device::HidDeviceInfo& info) {
  return info.VendorID == device::DeviceVendorID && info.ProductID == device::DeviceProductID;
}

// Two patches that name one transmitter plugged in at the start: the second would wait for it
// for good while the first holds it.
std::optional<std::string> NamedTwice(const CommandLine& options, device::HidBackend& backend) {
  for (const device::HidDeviceInfo& info : backend.Enumerate()) {
    if (!IsTransmitter(info)) continue;
    const Patch* first = nullptr;
    for (const Patch& patch : options.Patches) {
      if (patch.DeviceId.empty() || !device::Names(info, patch.DeviceId)) continue;
      if (first != nullptr) {
        return "--patch \"" + first->DeviceId + "\" and --patch \"" + patch.DeviceId +
               "\" name one transmitter, at " + Describe(info) + ".";
      }
      first = &patch;
    }
  }
  return std::nullopt;
}

void Say(const std::string& line) {
  std::fprintf(stderr, "usb-transmitter: %s\n", line.c_str());
}

}  // namespace

Node::Output::Output(const Patch& patch, int packetSize, device::TJvHidDeviceController& controller)
    : Name(patch.DeviceId),
      Listening(patch.Listening()),
      PacketSize(packetSize),
      Attachment(controller) {
  // Without a window there is no operator to switch transmission off.
  Universe.SetTransmitFlag(true);
  Universe.Out = &Transmitter;
  Attachment.DeviceId = patch.DeviceId;
  Attachment.ReceiversOn = true;
  Attachment.SendLevels = [this] { Universe.SendLevels(); };
  Attachment.Announce = [this] { Universe.Announce(PacketSize); };
  Attachment.Claimed = [](const device::TJvHidDevice& device) {
    Say("claimed the transmitter at " + Describe(device) + ".");
  };
  Attachment.Released = [](const device::TJvHidDevice& device) {
    Say("released the transmitter at " + Describe(device) + ": it was unplugged.");
  };
  Attachment.AccessDenied = Say;
}

Node::Node(std::unique_ptr<device::HidBackend> backend, const CommandLine& options)
    : JvHidDeviceController(std::make_unique<device::TJvHidDeviceController>(std::move(backend))) {
  for (const Patch& patch : options.Patches) {
    Outputs.push_back(
        std::make_unique<Output>(patch, *options.StartPacketSize(), *JvHidDeviceController));
    Output& output = *Outputs.back();
    // One transmitter is not found as the window does not find it; of several, each by name.
    output.Attachment.DeviceNotFound =
        options.Patches.size() == 1 ? std::function<void()>([] { Say("Device is not found!"); })
                                    : [this, &output] { NotFound(output); };
  }
  JvHidDeviceController->OnArrival = [this](device::TJvHidDevice*) {
    for (const auto& output : Outputs)
      output->Attachment.Arrival();
  };
  JvHidDeviceController->OnDeviceChange = [this](device::TJvHidDeviceController*) {
    for (const auto& output : Outputs)
      output->Attachment.DeviceChange();
  };
  JvHidDeviceController->OnAccess = [this](const device::TJvHidDevice& device, bool granted) {
    for (const auto& output : Outputs) {
      if (output->Attachment.Concerns(device)) output->Attachment.Access(device, granted);
    }
  };
  JvHidDeviceController->OnRefused = [](const device::TJvHidDevice& device) {
    Say(device::PassedOverMessage(device));
  };
}

void Node::NotFound(const Output& output) const {
  // Found, but held for another patch that names it too: plugged in after the start.
  for (const auto& other : Outputs) {
    const device::TJvHidDevice* held = other->Attachment.HidDevice;
    if (held != nullptr && device::Names(held->Info(), output.Name)) {
      Say("--patch \"" + output.Name + "\" names the transmitter at " + Describe(*held) +
          ", which --patch \"" + other->Name + "\" holds: " + output.Listening +
          " reaches no transmitter.");
      return;
    }
  }
  Say("Device is not found: " + output.Name + ".");
}

int RunNode(const CommandLine& options, std::unique_ptr<device::HidBackend> backend,
            const std::function<int()>& runLoop, const ServiceManager& manager) {
  const auto& notify = manager.Notify;
  if (const auto twice = NamedTwice(options, *backend)) return UsageError(*twice);
  Node node(std::move(backend), options);
  NetworkInput network(
      [&node](std::size_t patch, std::size_t input, const net::Frame& levels, bool live) {
        node.Outputs[patch]->Universe.Update(input, levels, live);
      });

  // What `systemctl status` shows: the transmitters and the sources, as they change.
  std::vector<std::string> holding(node.Outputs.size(), "waiting for a transmitter");
  std::vector<bool> driving(node.Outputs.size(), false);
  int sources = 0;
  bool ready = false;
  const auto status = [&] {
    std::string held = holding.front();
    if (holding.size() > 1) {
      held = "driving " + std::to_string(std::count(driving.begin(), driving.end(), true)) +
             " of " + std::to_string(holding.size()) + " transmitters";
    }
    return "STATUS=" + held + "; listening to " + options.Listening() + ", " +
           std::to_string(sources) + (sources == 1 ? " source" : " sources") + " live";
  };
  const auto report = [&] {
    if (ready && notify) notify(status());
  };
  for (std::size_t i = 0; i < node.Outputs.size(); ++i) {
    node.Outputs[i]->Attachment.Held = [&, i](device::Holding held,
                                              const device::TJvHidDevice* device) {
      driving[i] = held == device::Holding::Transmitter;
      switch (held) {
        case device::Holding::Transmitter:
          holding[i] = "driving the transmitter at " + Describe(*device);
          break;
        case device::Holding::AccessRefused:
          holding[i] = "refused access to the transmitter at " + Describe(*device);
          break;
        case device::Holding::None:
          holding[i] = "waiting for a transmitter";
          break;
        case device::Holding::HeldElsewhere:
          holding[i] = "waiting for the transmitter that another instance holds";
          break;
      }
      report();
    };
  }
  // Lines about sources are limited, so that a flood of them keeps the rest in the journal.
  net::LineLimit limit;
  bool telling = false;
  net::Timer tellLeftOut([&] {
    telling = false;
    std::fprintf(stderr, "usb-transmitter: %zu more lines about sources left out.\n",
                 limit.TakeLeftOut());
  });
  const auto sourceLine = [&](const std::string& line) {
    const auto now = net::Clock::now();
    if (limit.Take(now)) {
      Say(line);
    } else if (!std::exchange(telling, true)) {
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
  if (!network.Listen(options)) return EXIT_FAILURE;
  Say("listening to " + options.Listening() + ".");
  ready = true;
  if (notify) notify("READY=1\n" + status());
  // Told from the loop itself, twice an interval as sd_watchdog_enabled(3) advises: a loop that
  // hangs stops telling, and the manager restarts the node.
  const auto every = std::chrono::duration_cast<std::chrono::milliseconds>(manager.Watchdog / 2);
  net::Timer watchdog([&] {
    notify("WATCHDOG=1");
    watchdog.Start(every);
  });
  if (notify && every.count() > 0) watchdog.Start(every);
  return runLoop();
}
