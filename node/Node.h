#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceAttachment.h"
#include "device/HidBackend.h"
#include "device/TJvHidDeviceController.h"
#include "node/NetworkInput.h"
#include "node/PatchTable.h"
#include "node/PortSettings.h"
#include "node/SourceLines.h"
#include "port/Port.h"
#include "port/TransmitterOutput.h"

// What changed, for those who watch the node: what a status shows (a claim, a patch, a source),
// or levels only.
enum class Change { Status, Levels };

// A transmitter's port as the page and the service's status read it.
struct PortView {
  const PatchTable::Entry* Entry = nullptr;
  device::Claim Claim = device::Claim::None;
  std::string Says;  // what the node does with its transmitter, in words
  const port::Port* Port = nullptr;
  int PacketSize = 512;
  // What waits for its transmitter, and what that is known to hold meanwhile.
  device::ReportWriter::Backlog Behind;
  bool Console = false;  // the page's console has taken it
  // The sources that its channels come from, by the origin that the port gives each channel.
  struct Source {
    std::uint8_t Origin = port::Nobody;
    net::Protocol Protocol = net::Protocol::Sacn;
    int Universe = 0;
    std::string Name;
    std::uint32_t From = 0;
    int Priority = 0;
    dmx::Clock::time_point LastSeen;
    double FramesPerSecond = 0;
  };
  std::vector<Source> Sources;
};

// The node without a window: one device controller for the computer, and for each patch of its
// table a port that is always transmitted, with its transmitter claimed as its output, fed by the
// network. Each event is a line on stderr.
class Node final : private PatchTable::Ports {
 public:
  struct Options {
    std::vector<Patch> Patches;  // the command line's
    int PacketSize = 512;
    std::optional<std::string> Bind;  // an address or interface to listen at
    // One patch of --sacn, --artnet and --device: not found, its transmitter is told of as the
    // window tells of it.
    bool Single = false;
    std::vector<Patch> Kept;        // from earlier runs
    std::vector<std::string> Told;  // said first: what was found in the state folder
    // Keeps the table's patches for the next run: an empty answer when kept, else why not.
    std::function<std::string(const std::vector<Patch>& patches)> Keep;
    // Each transmitter's settings (--loss, --park), those kept, and how they are kept.
    PatchTable::Settings Settings;
    PatchTable::Settings KeptSettings;
    std::function<std::string(const PatchTable::Settings& settings)> KeepSettings;
    bool Page = false;  // a browser configures it (--http)
  };

  Node(std::unique_ptr<device::HidBackend> backend, Options options);
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Takes the network's ports; false, with a line on stderr, when one cannot be had.
  bool Listen();
  // Patches the transmitter plugged in that `patch.DeviceId` names, as asked `by` ("from the
  // page"): see PatchTable::Apply.
  PatchTable::Answer Patch(const ::Patch& patch, std::string_view by);

  // A transmitter's loss behaviour; its parked channels, in ParsePark's words; its look recorded
  // from what its port sends now, or forgotten. As asked `by`, kept and told.
  PatchTable::Answer SetLoss(std::string_view transmitter, const port::Loss& loss,
                             std::string_view by);
  PatchTable::Answer SetPark(std::string_view transmitter, std::string_view park,
                             std::string_view by);
  // Between its inputs: latest takes precedence (`ltp`), or highest.
  PatchTable::Answer SetMerge(std::string_view transmitter, bool ltp, std::string_view by);
  PatchTable::Answer RecordLook(std::string_view transmitter, bool forget, std::string_view by);

  // The page's console on the port of a transmitter plugged in and driven (by any of its names):
  // taken, it may hold channels over the network; released, every channel it held goes back. An
  // answer of why not, empty when done.
  std::string TakeConsole(std::string_view transmitter, std::string_view by);
  std::string ReleaseConsole(std::string_view transmitter, std::string_view by);
  // Holds each channel at its level, or gives it back (none), on a console taken: the channels
  // that `change` gives, from the port as it is.
  using Holding = std::vector<std::pair<int, std::optional<std::uint8_t>>>;
  std::string Hold(std::string_view transmitter,
                   const std::function<Holding(const port::Port& port)>& change);

  const PatchTable& Patches() const { return table_; }
  // Each entry's port, in the table's order.
  std::vector<PortView> Ports() const;
  // The transmitters plugged in that no patch takes.
  std::vector<device::HidDeviceInfo> Unpatched() const;
  // The merge of a protocol's universe, where the network serves it.
  const net::SourceMerger* Merge(net::Protocol protocol, int universe) const {
    return network_.Merge(protocol, universe);
  }
  std::string AccessRemedy(const device::HidDeviceInfo& transmitter) const;
  // The universes that the network's sACN sources announce.
  std::vector<net::SacnReceiver::Announced> Announcements() const {
    return network_.Announcements();
  }
  // What it listens to: "sACN 1", or with patches "sACN 1 for 1-1.2; …".
  std::string Listening() const;
  std::size_t SourceCount() const { return network_.SourceCount(); }
  dmx::Clock::time_point Started() const { return started_; }

  // The last lines the node said, oldest first.
  struct Line {
    dmx::Clock::time_point At;
    std::string Text;
  };
  std::vector<Line> RecentLines() const;
  void Say(const std::string& line);

  // Told after each change; a watcher is known by the number Watch gives, until Unwatch.
  std::size_t Watch(std::function<void(Change)> watcher);
  void Unwatch(std::size_t watcher);

 private:
  struct Driven;
  void Open(const PatchTable::Entry& entry, const PatchTable::Entry* after) override;
  void Close(const PatchTable::Entry& entry) override;
  void Configure(const PatchTable::Entry& entry) override;
  // Changes the settings of the transmitter named, as `change` does; an answer of why not.
  PatchTable::Answer Reconfigure(std::string_view transmitter, std::string_view by,
                                 const std::function<std::string(PortSettings& settings)>& change);
  bool Routed() override;
  Driven* Find(PatchTable::Id key) const;
  // The port that drives the transmitter plugged in that `transmitter` names; none, with why.
  Driven* Driving(std::string_view transmitter, std::string& why) const;
  std::vector<NetworkInput::Route> Routes() const;
  std::vector<device::HidDeviceInfo> Present() const;
  void Tell(Change change) const;
  void NotFound(const Driven& driven);
  // Names, once while it stays plugged in, each transmitter that no patch takes.
  void TellUnpatched();

  Options options_;
  std::unique_ptr<device::TJvHidDeviceController> controller_;
  NetworkInput network_;
  PatchTable table_;
  std::vector<std::unique_ptr<Driven>> driven_;
  std::vector<PatchTable::Id> opening_;  // opened while running: claimed once the routes change
  bool listening_ = false;
  std::vector<std::string> told_;  // the identities of the unpatched told of, of those present
  std::vector<std::pair<std::size_t, std::function<void(Change)>>> watchers_;
  std::size_t nextWatcher_ = 1;
  SourceLines sourceLines_;
  const dmx::Clock::time_point started_ = dmx::Clock::now();
  std::array<Line, 32> lines_;
  std::size_t nextLine_ = 0;
};

// What the node is doing with a port's transmitter, in words.
std::string ClaimText(device::Claim claim, const std::string& at);
