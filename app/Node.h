#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/NetworkInput.h"
#include "app/StateFolder.h"
#include "device/DeviceAttachment.h"
#include "device/HidBackend.h"
#include "device/TJvHidDeviceController.h"
#include "universe/TransmitterOutput.h"
#include "universe/Universe.h"

// The node without a window: one device controller for the computer, and for each patch a
// universe that is always transmitted, with the transmitter claimed as its output, fed by the
// network. Patches can change while it runs (Repatch). Each event is a line on stderr.
class Node {
 public:
  struct Output {
    Output(Node& node, ::Patch patch, int packetSize);
    ::Patch Patch;
    int PacketSize;
    bool Kept = false;  // patched while a node ran, and kept for the next
    device::Holding Holding = device::Holding::None;
    std::string HeldAt;  // the transmitter that Holding concerns, in words
    // Channels that another universe left lit on the transmitter: set to 0 at the claim where this
    // universe has them at 0.
    std::array<bool, universe::MaxPacketSize + 1> Lingering{};
    universe::Universe Universe;
    device::DeviceAttachment Attachment;  // the transmitter claimed for the patch
    universe::TransmitterOutput Transmitter{Attachment.HidDevice};
  };

  // With the patches kept from earlier runs, which take the place of the options' patches for the
  // transmitters that they name (StateFolder); `told` is said first.
  Node(std::unique_ptr<device::HidBackend> backend, const CommandLine& options,
       const std::vector<Patch>& kept = {}, const std::vector<std::string>& told = {});

  // Gives the transmitter plugged in at USB port `patch.DeviceId` its inputs, or takes them away
  // (none): announced as on a claim, it then gets the universe's current levels. The others are
  // not touched. An empty answer when done, else why not.
  std::string Repatch(const ::Patch& patch);

  // The patches made while a node ran, by the port they name, taken away ones (no inputs)
  // included: what is kept for the next run.
  const std::vector<::Patch>& Kept() const { return kept_; }
  // The options' patches that kept ones took the place of, as the command line gave them.
  std::vector<std::string> Replaced;
  std::unique_ptr<device::TJvHidDeviceController> JvHidDeviceController;
  std::vector<std::unique_ptr<Output>> Outputs;
  NetworkInput Network;
  const std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();

  // The transmitters plugged in that no patch takes, by the name --patch takes for each.
  std::vector<std::string> Unpatched() const;

  // What it listens to: "sACN 1", or with patches "sACN 1 for 1-1.2; …".
  std::string Listening() const;
  std::size_t SourceCount() const;

  // The last lines the node said, oldest first.
  std::vector<std::string> RecentLines() const;
  void Say(const std::string& line);
  // Told after each change that a status shows: a claim, a patch, a source.
  std::function<void()> OnChange;
  // Told after that too, and after levels changed: for what shows them all (the page).
  std::function<void()> OnSeen;
  void Changed() const {
    if (OnChange) OnChange();
    if (OnSeen) OnSeen();
  }

 private:
  void Add(::Patch patch, bool kept);
  std::vector<::Patch> Patches() const;
  void NotFound(const Output& output);
  // Names, once while it stays plugged in, each transmitter that no patch takes.
  void TellUnpatched();
  bool Patched(const device::HidDeviceInfo& info) const;
  std::vector<std::string> told_;  // the identities of those told, of the devices present

  std::vector<::Patch> kept_;
  int packetSize_;
  bool single_;  // one patch from --sacn, --artnet and --device: told as the window tells it
  std::array<std::string, 32> lines_;
  std::size_t nextLine_ = 0;
};

// What the node is doing with a patch's transmitter, in words.
std::string HoldingText(const Node::Output& output);

// What the node tells the service manager: "READY=1" once it listens, "STATUS=…", and
// "WATCHDOG=1" while its event loop runs, as newline-separated assignments (sd_notify(3)).
struct ServiceManager {
  std::function<void(const std::string& assignments)> Notify;
  // How often the manager wants to hear that the loop runs (sd_watchdog_enabled(3)); none: never.
  std::chrono::microseconds Watchdog{0};
};

// What runs beside the node on its loop, made once it listens (the page's server): null when it
// cannot start, which ends the node.
using NodeCompanion = std::function<std::shared_ptr<void>(Node& node)>;

// The node over `backend` with the receivers that the options ask for, driven by `runLoop`, the
// system's event loop until a stop. Returns the exit status.
// The patches kept in `state` take the place of the options' for the transmitters they name, and
// what the node found there is said first.
int RunNode(const CommandLine& options, std::unique_ptr<device::HidBackend> backend,
            const std::function<int()>& runLoop, const ServiceManager& manager = {},
            const StateFolder* state = nullptr, const NodeCompanion& companion = {});
