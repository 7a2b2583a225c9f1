/*
 * Joins the network's merged levels to DMX transmitters, one port for a patch table entry. Levels
 * come in through the callback given to network_, which finds the port by its key and updates the
 * inputs that take that universe; the port then writes to the transmitter that its attachment has
 * claimed. The patch table steers the ports by calling back Open, Configure, Close and Routed,
 * while the device controller's events go on to the attachments. The ports in driven_, the table's
 * entries and the network's routes are tied by the entry's key alone, so a key whose port is gone
 * is passed over. What changes is passed on by Tell to the watchers and by Say to stderr and a
 * short history.
 */
#include "node/Node.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "loop/Timer.h"
#include "node/Lines.h"

namespace {

// Filters the backend's raw list, which the constructor reads before there is a controller;
// Present later asks the controller by the same two ids.
bool IsTransmitter(const device::HidDeviceInfo& info) {
  return info.VendorID == device::DeviceVendorID && info.ProductID == device::DeviceProductID;
}

}  // namespace

// An entry's port, and the transmitter claimed as its output.
struct Node::Driven {
  Driven(Node& node, const PatchTable::Entry& entry);
  const PatchTable::Id Key;
  // Const and a copy, so that a take's index stays the number of the port's input for as long as
  // the port lives.
  const std::vector<Take> Takes;  // the port's inputs, by the same place
  port::Port Port;
  device::DeviceAttachment Attachment;
  // Must stay declared after Attachment: members are initialised in the order of declaration, and
  // this one is built from Attachment's HidDevice.
  port::TransmitterOutput Transmitter{Attachment.HidDevice};
  device::Claim Claim = device::Claim::None;
  std::string ClaimedAt;  // the transmitter that Claim concerns, in words
  bool Console = false;   // the page's console has taken it
  // Channels that the port before this one left lit on the transmitter: set to 0 at the claim
  // where this port has them at 0.
  std::array<bool, dmx::Channels> Lingering{};
  // What the port waits for in time (a hold's end, a fade's step): armed only then.
  net::Timer Ticks{[this] {
    Port.Tick(dmx::Clock::now());
    Arm();
  }};
  // Sets the timer by what the port waits for now. To be called after whatever may move NextTick,
  // such as new settings, a release or a tick itself; otherwise the timer keeps the old moment or
  // is not running at all.
  void Arm() {
    const auto at = Port.NextTick();
    if (!at) {
      Ticks.Stop();
      return;
    }
    // Rounded up, so that the timer is not set for a moment before the step is due: 2.3 ms becomes
    // 3 ms, where 2 ms would tick too early and have to wait again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*at - dmx::Clock::now());
    // A moment already past gives a negative wait, say -5 ms, which becomes 0: tick as soon as
    // possible.
    Ticks.Start(std::max(wait, std::chrono::milliseconds(0)));
  }
  // Sets only what differs from what the port has, so that applying the same settings again does
  // not restart its loss behaviour or touch its channels.
  void Apply(const PortSettings& settings) {
    if (Port.LossBehaviour() != settings.Loss) Port.SetLoss(settings.Loss, dmx::Clock::now());
    if (Port.Look() != settings.Look) Port.SetLook(settings.Look);
    if (Port.LatestTakesPrecedence() != settings.Ltp) Port.SetLatestTakesPrecedence(settings.Ltp);
    // Channels count from 1 and the arrays from 0: channel 1 is at index 0, channel 512 at index
    // 511.
    for (int channel = 1; channel <= dmx::Channels; ++channel) {
      const std::int16_t park = settings.Park[static_cast<std::size_t>(channel - 1)];
      if (Port.Parked()[static_cast<std::size_t>(channel - 1)] == park) continue;
      // A negative value means not parked, since 0 is a level like the others: -1 frees the
      // channel, 0 parks it at 0 and 255 at full. Hence the 16-bit type, wider than a level.
      Port.Park(channel, park < 0 ? std::nullopt
                                  : std::optional<std::uint8_t>(static_cast<std::uint8_t>(park)));
    }
    Arm();
  }
};

namespace {

// One range for each take, in the same order: the network callback casts an index into Takes to
// the port's input, which holds only while the two lists match.
std::vector<port::Range> RangesOf(const std::vector<Take>& takes) {
  std::vector<port::Range> ranges;
  for (const Take& take : takes)
    ranges.push_back({take.First, take.Last, take.At});
  return ranges;
}

}  // namespace

// Only wires the parts together; the claim comes later, through the attachment. The handlers keep
// `this`, so a Driven must not move in memory: driven_ holds it by pointer for that reason.
Node::Driven::Driven(Node& node, const PatchTable::Entry& entry)
    : Key(entry.Key),
      Takes(entry.Patch.Takes),
      Port(RangesOf(entry.Patch.Takes)),
      Attachment(*node.controller_) {
  // Without a window there is no operator to switch transmission off.
  Port.SetTransmitting(true);
  Port.Out = &Transmitter;
  Attachment.DeviceId = entry.Patch.DeviceId;
  Attachment.ReceiversOn = true;
  Attachment.SendLevels = [this] {
    Port.SendLevels();
    for (int channel = 1; channel <= dmx::Channels; ++channel) {
      // Runs after the port's own levels are sent. If the old port left channel 5 at 200 and this
      // one has it at 0, a 0 is written; if this one has it at 30, the channel is left to the
      // port's own sending.
      if (Lingering[static_cast<std::size_t>(channel - 1)] && Port.Level(channel) == 0)
        Transmitter.Level(channel, 0, false);
    }
    // Good for one claim: a transmitter that is claimed later gets the port's levels alone.
    Lingering = {};
  };
  Attachment.Announce = [this, &node] { Port.Announce(node.options_.PacketSize); };
  Attachment.Claimed = [this, &node](const device::TJvHidDevice& device) {
    node.table_.Claimed(Key, device.Info());
    node.Say("claimed the transmitter at " + Where(device.Info()) + ".");
  };
  Attachment.Released = [this, &node](const device::TJvHidDevice& device) {
    node.table_.Released(Key);
    // A console took the transmitter that left, not the one that may come in its place.
    Console = false;
    // The channels that the console held are given back here, as nobody else could do it:
    // ReleaseConsole needs a driven transmitter, and Hold needs Console set.
    Port.Release();
    const device::HidDeviceInfo& info = device.Info();
    node.Say("released the transmitter at " + Where(info) +
             (info.Serial.empty() ? "" : ", serial number " + info.Serial) + ": it was unplugged.");
  };
  Attachment.AccessDenied = [&node](const std::string& line) { node.Say(line); };
  Attachment.DeviceNotFound = [this, &node] { node.NotFound(*this); };
  // Keeps the claim for Driving, which accepts a port only while it is Claim::Driving, and for
  // Ports, which puts it in words. Without a device the place is empty.
  Attachment.ClaimChanged = [this, &node](device::Claim claim, const device::TJvHidDevice* device) {
    Claim = claim;
    ClaimedAt = device != nullptr ? Where(device->Info()) : std::string();
    node.Tell(Change::Status);
  };
  // The changed levels are not passed on: a watcher learns only that there are some, and reads the
  // port for them.
  Port.OnUpdated = [&node](std::span<const dmx::ChannelLevel>) { node.Tell(Change::Levels); };
}

// Reads options_ and not `options`, which has been moved from by then; this works because options_
// is the first member declared.
Node::Node(std::unique_ptr<device::HidBackend> backend, Options options)
    : options_(std::move(options)),
      network_([this](NetworkInput::Key to, net::Protocol protocol, int universe,
                      const net::SourceMerger& merge) {
        // The port may have been closed since its universe was routed to it; then there is nothing
        // to feed.
        Driven* driven = Find(to);
        if (driven == nullptr) return;
        // Does not stop at the first match: a patch may take one universe into several inputs, say
        // two ranges of sACN 1 put at different channels, and each of them needs the update.
        for (std::size_t input = 0; input < driven->Takes.size(); ++input) {
          const Take& take = driven->Takes[input];
          if (take.From != protocol || take.Universe != universe) continue;
          // Levels and places have to come from the same merge. Latest levels with the places of
          // the other merge would credit channels to the wrong sources.
          const bool latest = driven->Port.LatestTakesPrecedence();
          driven->Port.Update(
              static_cast<port::Input>(input), latest ? merge.LatestLevels() : merge.Levels(),
              latest ? merge.LatestPlaces() : merge.Places(), merge.SourceCount() > 0);
        }
        // Spares the timer on ordinary frames, when the port waits for nothing. A timer still
        // running from before then ends by itself, as its tick calls Arm.
        if (driven->Port.NextTick() || merge.SourceCount() == 0) driven->Arm();
      }),
      table_(*this, {options_.Patches, options_.Kept, options_.Keep,
                     [this](const std::string& line) { Say(line); }, options_.Settings,
                     options_.KeptSettings, options_.KeepSettings}),
      sourceLines_([this](const std::string& line) { Say(line); }) {
  // Listed before the backend is moved into the controller, after which this pointer is empty. The
  // controller in turn has to exist before the table starts, because a port's attachment is built
  // from it.
  std::vector<device::HidDeviceInfo> present = backend->Enumerate();
  std::erase_if(present, [](const device::HidDeviceInfo& info) { return !IsTransmitter(info); });
  controller_ = std::make_unique<device::TJvHidDeviceController>(std::move(backend));
  for (const std::string& line : options_.Told)
    Say(line);
  table_.Start(present);
  controller_->OnArrival = [this](device::TJvHidDevice*) {
    for (const auto& driven : driven_)
      driven->Attachment.Arrival();
  };
  controller_->OnDeviceChange = [this](device::TJvHidDeviceController*) {
    for (const auto& driven : driven_)
      driven->Attachment.DeviceChange();
    // Comes after the attachments have had their turn, so that a transmitter which one of them has
    // just claimed is already marked in the table when it is looked up.
    TellUnpatched();
    Tell(Change::Status);
  };
  controller_->OnAccess = [this](const device::TJvHidDevice& device, bool granted) {
    for (const auto& driven : driven_) {
      if (driven->Attachment.Concerns(device)) driven->Attachment.Access(device, granted);
    }
  };
  controller_->OnRefused = [this](const device::TJvHidDevice& device) {
    Say(device::PassedOverMessage(device));
  };
  network_.OnSource = [this](const std::string& source, bool appeared) {
    sourceLines_.Say(source + (appeared ? " appeared." : " lost."));
    Tell(Change::Status);
  };
  // Art-Net's pollers learn what each output does once the network is lost.
  network_.Browser = options_.Page;
  // The first entry in the table's order that has an open port taking this address decides for it,
  // even where others take it too. An address that no port takes is answered with Hold.
  network_.Failsafe = [this](int portAddress) {
    for (const PatchTable::Entry& entry : table_.Entries()) {
      const Driven* driven = Find(entry.Key);
      const auto takes = [portAddress](const Take& take) {
        return take.From == net::Protocol::ArtNet && take.Universe == portAddress;
      };
      if (driven == nullptr || std::none_of(driven->Takes.begin(), driven->Takes.end(), takes))
        continue;
      switch (driven->Port.LossBehaviour().Goes) {
        case port::Loss::Then::Zero:
          return net::ArtPollReplyStatus::Failsafe::Zero;
        case port::Loss::Then::Look:
          return net::ArtPollReplyStatus::Failsafe::Scene;
        case port::Loss::Then::Hold:
          break;
      }
      // Ends the search after Hold as well, since the break inside the switch leaves only the
      // switch. If the first port holds and a second goes to zero, the answer is Hold.
      break;
    }
    return net::ArtPollReplyStatus::Failsafe::Hold;
  };
  network_.OnTurnedAway = [this](const std::string& source) {
    sourceLines_.Say("every place for a source is taken: turned away " + source + ".");
  };
}

// The ports go before the controller that their attachments claim from.
Node::~Node() {
  // Left to the order of declaration, watchers_ and lines_ would be destroyed before driven_,
  // while the ports' handlers call Tell and Say. Clearing here lets them find the node whole.
  driven_.clear();
}

bool Node::Listen() {
  if (!network_.Listen(Routes(), options_.Bind)) return false;
  // From now on Open queues its ports for Routed. Those opened earlier are not in the queue.
  listening_ = true;
  Say("listening to " + Listening() + ".");
  return true;
}

PatchTable::Answer Node::Patch(const ::Patch& patch, std::string_view by) {
  PatchTable::Answer answer = table_.Apply(patch, Present(), by);
  // Told whatever the answer is, a refusal included.
  Tell(Change::Status);
  return answer;
}

// The port of `after` must still be open, as its levels are read here: the table has to close it
// after this call, not before. If it is gone, nothing is marked as lingering.
void Node::Open(const PatchTable::Entry& entry, const PatchTable::Entry* after) {
  auto driven = std::make_unique<Driven>(*this, entry);
  if (after != nullptr) {
    if (const Driven* before = Find(after->Key)) {
      // What it was sent before: a channel that the new port leaves at 0 is set to 0, so that the
      // old port's look does not linger on it.
      for (std::size_t i = 0; i < driven->Lingering.size(); ++i)
        driven->Lingering[i] = before->Port.Levels()[i] != 0;
    }
  }
  // Done before the port can be found by its key, so that its first update from the network
  // already uses the right merge.
  driven->Apply(table_.SettingsOf(entry));
  driven_.push_back(std::move(driven));
  // Not claimed yet: until Routed has passed on the new routes, the network may not serve this
  // port's universes, and a claim would send a dark look.
  if (listening_) opening_.push_back(entry.Key);
}

void Node::Configure(const PatchTable::Entry& entry) {
  if (Driven* driven = Find(entry.Key)) {
    const bool latest = driven->Port.LatestTakesPrecedence();
    driven->Apply(table_.SettingsOf(entry));
    if (driven->Port.LatestTakesPrecedence() != latest) {
      // Has to come before Resend, because a universe keeps its merge by latest only while a route
      // asks for it.
      network_.Merging(Routes());
      network_.Resend(entry.Key);  // its universes as the other merge has them
    }
    Tell(Change::Status);
  }
}

// `change` works on a copy of the settings, and the table gets it only when `change` returns an
// empty string. A refusal therefore leaves nothing half changed, whatever had been edited.
PatchTable::Answer Node::Reconfigure(
    std::string_view transmitter, std::string_view by,
    const std::function<std::string(PortSettings& settings)>& change) {
  const auto present = Present();
  const auto name = table_.SettingsName(transmitter, present);
  if (!name)
    return {"no transmitter is plugged in or patched at \"" + std::string(transmitter) + "\".",
            false};
  // Its settings as they stand: under this name, or as its entry has them by another.
  PortSettings settings = table_.SettingsNamed(*name);
  for (const PatchTable::Entry& entry : table_.Entries()) {
    // An entry counts by the name in its patch or by the name made from the transmitter it has.
    // Where several match, the last one's settings are taken.
    const bool named = entry.Patch.DeviceId == *name ||
                       (entry.Transmitter && PatchName(*entry.Transmitter) == *name);
    if (named) settings = table_.SettingsOf(entry);
  }
  const std::string refused = change(settings);
  if (!refused.empty()) return {refused, false};
  return table_.Configure(*name, settings, present, by);
}

PatchTable::Answer Node::SetLoss(std::string_view transmitter, const port::Loss& loss,
                                 std::string_view by) {
  return Reconfigure(transmitter, by, [&](PortSettings& settings) {
    settings.Loss = loss;
    return std::string();
  });
}

PatchTable::Answer Node::SetMerge(std::string_view transmitter, bool ltp, std::string_view by) {
  return Reconfigure(transmitter, by, [&](PortSettings& settings) {
    settings.Ltp = ltp;
    return std::string();
  });
}

PatchTable::Answer Node::SetPark(std::string_view transmitter, std::string_view park,
                                 std::string_view by) {
  return Reconfigure(transmitter, by, [&](PortSettings& settings) {
    std::string why;
    // ParsePark is given the channels parked now, and its result replaces them as a whole; when it
    // gives none, its reason becomes the refusal.
    const auto parked = ParsePark(park, settings.Park, why);
    if (!parked) return why;
    settings.Park = *parked;
    return std::string();
  });
}

PatchTable::Answer Node::RecordLook(std::string_view transmitter, bool forget,
                                    std::string_view by) {
  return Reconfigure(transmitter, by, [&](PortSettings& settings) {
    // Forgetting needs no port, so it also works for a transmitter that is patched to nothing,
    // where recording is refused.
    if (forget) {
      settings.Look.reset();
      return std::string();
    }
    // What its port sends now.
    for (const PatchTable::Entry& entry : table_.Entries()) {
      const Driven* driven = Find(entry.Key);
      // Compares with the name as the caller gave it, not the settings name that Reconfigure
      // found, so any of the transmitter's names has to be tried.
      const bool named = entry.Patch.DeviceId == transmitter ||
                         (entry.Transmitter && device::Names(*entry.Transmitter, transmitter));
      if (driven != nullptr && named) {
        settings.Look = driven->Port.Levels();
        return std::string();
      }
    }
    return "the transmitter at \"" + std::string(transmitter) +
           "\" is patched to nothing: there is no look to record.";
  });
}

void Node::Close(const PatchTable::Entry& entry) {
  const auto it = std::find_if(driven_.begin(), driven_.end(),
                               [&](const auto& driven) { return driven->Key == entry.Key; });
  if (it == driven_.end()) return;
  (*it)->Attachment.Unclaim();
  // Erased only after Unclaim, so that the attachment lets go while its port and handlers still
  // exist.
  driven_.erase(it);
}

bool Node::Routed() {
  // A failure is only returned at the end: the queued ports are claimed all the same.
  const bool routed = network_.Repatch(Routes());
  // A port's look as its sources give it now, sent once the claim is announced. Claimed now, or
  // once the writer of the patch before has let go of it (its lock lasts until that writer's last
  // write returns): then at the pass that its release brings, without a word of "not found"
  // meanwhile.
  for (const PatchTable::Id key : std::exchange(opening_, {})) {
    // The queue was emptied before the loop began, so a key added meanwhile waits for the next
    // call and does not disturb the vector being walked. A queued port may also have been closed
    // since.
    Driven* driven = Find(key);
    if (driven == nullptr) continue;
    network_.Resend(key);
    driven->Attachment.DeviceChange(false);
  }
  return routed;
}

Node::Driven* Node::Driving(std::string_view transmitter, std::string& why) const {
  for (const PatchTable::Entry& entry : table_.Entries()) {
    // The table's word that the entry is claimed is not enough: the port's own claim must be
    // Driving too, which leaves out a transmitter whose access is refused.
    if (!entry.Claimed || !entry.Transmitter || !device::Names(*entry.Transmitter, transmitter))
      continue;
    if (Driven* driven = Find(entry.Key);
        driven != nullptr && driven->Claim == device::Claim::Driving)
      return driven;
  }
  // The name comes from the caller and may be of any length; the message shows its first 60
  // characters.
  why = "no transmitter is plugged in and driven at \"" + std::string(transmitter.substr(0, 60)) +
        "\".";
  return nullptr;
}

std::string Node::TakeConsole(std::string_view transmitter, std::string_view by) {
  std::string why;
  Driven* driven = Driving(transmitter, why);
  if (driven == nullptr) return why;
  // Taking a console already taken succeeds without a second line or a status change; releasing
  // one that is not taken does the same.
  if (!driven->Console) {
    driven->Console = true;
    Say("the console " + std::string(by) + " took the transmitter at " + driven->ClaimedAt + ".");
    Tell(Change::Status);
  }
  return {};
}

std::string Node::ReleaseConsole(std::string_view transmitter, std::string_view by) {
  std::string why;
  Driven* driven = Driving(transmitter, why);
  if (driven == nullptr) return why;
  if (driven->Console) {
    driven->Console = false;
    driven->Port.Release();
    // Giving channels back may change what the port waits for, so the timer is set anew.
    driven->Arm();
    Say("the console " + std::string(by) + " released the transmitter at " + driven->ClaimedAt +
        ": its channels follow the network again.");
    Tell(Change::Status);
  }
  return {};
}

std::string Node::Hold(std::string_view transmitter,
                       const std::function<Holding(const port::Port& port)>& change) {
  std::string why;
  Driven* driven = Driving(transmitter, why);
  if (driven == nullptr) return why;
  if (!driven->Console) return "take the transmitter first: the console sends nothing until then.";
  // `change` is called once, and its whole answer is there before the first channel is held.
  // Raising channels 1 and 2 by 10 thus starts from the levels that both had before.
  for (const auto& [channel, level] : change(driven->Port))
    driven->Port.Hold(channel, level);
  Tell(Change::Levels);
  return {};
}

// The pointer stays good until Close erases that port; opening others does not move it, as driven_
// holds pointers.
Node::Driven* Node::Find(PatchTable::Id key) const {
  for (const auto& driven : driven_) {
    if (driven->Key == key) return driven.get();
  }
  return nullptr;
}

std::vector<NetworkInput::Route> Node::Routes() const {
  std::vector<NetworkInput::Route> routes;
  for (const PatchTable::Entry& entry : table_.Entries())
    routes.push_back({entry.Key, entry.Patch, table_.SettingsOf(entry).Ltp});
  return routes;
}

std::vector<device::HidDeviceInfo> Node::Present() const {
  std::vector<device::HidDeviceInfo> present;
  for (const auto& [device, claimed] :
       controller_->Devices(device::DeviceVendorID, device::DeviceProductID)) {
    if (device->PluggedIn()) present.push_back(device->Info());
  }
  return present;
}

// The views borrow the entry and the port by pointer, so they are to be read at once and not kept
// across a change of patches.
std::vector<PortView> Node::Ports() const {
  std::vector<PortView> views;
  for (const PatchTable::Entry& entry : table_.Entries()) {
    const Driven* driven = Find(entry.Key);
    if (driven == nullptr) continue;
    PortView view{&entry,
                  driven->Claim,
                  ClaimText(driven->Claim, driven->ClaimedAt),
                  &driven->Port,
                  options_.PacketSize,
                  {},
                  driven->Console,
                  {}};
    if (const device::TJvHidDevice* device = driven->Attachment.HidDevice) {
      view.Behind = device->Behind();
      if (driven->Claim == device::Claim::AccessRefused)
        view.Says += ". " + controller_->AccessRemedy(*device);
    }
    for (std::size_t input = 0; input < driven->Takes.size(); ++input) {
      const Take& take = driven->Takes[input];
      const net::SourceMerger* merge = network_.Merge(take.From, take.Universe);
      if (merge == nullptr) continue;
      merge->ForEachSource([&](const net::SourceMerger::SourceView& s) {
        // A source's place counts within one universe's merge only. Together with the input it
        // gives the origin that the port notes for a channel, so place 0 of two inputs is not
        // confused.
        view.Sources.push_back({port::OriginOf(static_cast<port::Input>(input), s.Place), take.From,
                                take.Universe, std::string(s.Name), s.From, s.Priority, s.LastSeen,
                                s.FramesPerSecond});
      });
    }
    views.push_back(std::move(view));
  }
  return views;
}

std::vector<device::HidDeviceInfo> Node::Unpatched() const {
  std::vector<device::HidDeviceInfo> unpatched = Present();
  std::erase_if(unpatched,
                [&](const device::HidDeviceInfo& info) { return table_.Taking(info) != nullptr; });
  return unpatched;
}

// Looks the device up again by identity, as the caller has only a copy of its details; empty when
// the controller no longer lists it.
std::string Node::AccessRemedy(const device::HidDeviceInfo& transmitter) const {
  for (const auto& [device, claimed] :
       controller_->Devices(device::DeviceVendorID, device::DeviceProductID)) {
    if (device->Info().Identity == transmitter.Identity) return controller_->AccessRemedy(*device);
  }
  return {};
}

void Node::Say(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", ProgramName(), line.c_str());
  // Kept to show, within a fixed size.
  lines_[nextLine_++ % lines_.size()] = {dmx::Clock::now(), line.substr(0, 400)};
}

std::vector<Node::Line> Node::RecentLines() const {
  std::vector<Line> lines;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Starts at the slot to be written next, which holds the oldest line once the ring is full.
    // After 40 lines that is slot 8, with the ninth line. After only 3, slots 3 to 31 are empty
    // and skipped, then 0 to 2 follow.
    const Line& line = lines_[(nextLine_ + i) % lines_.size()];
    if (!line.Text.empty()) lines.push_back(line);
  }
  return lines;
}

// Numbers start at 1 and are not reused, so an Unwatch that comes late or twice cannot remove
// another watcher.
std::size_t Node::Watch(std::function<void(Change)> watcher) {
  watchers_.emplace_back(nextWatcher_, std::move(watcher));
  return nextWatcher_++;
}

void Node::Unwatch(std::size_t watcher) {
  std::erase_if(watchers_, [watcher](const auto& w) { return w.first == watcher; });
}

// Walks watchers_ itself, so a watcher must not call Watch or Unwatch from within its call.
void Node::Tell(Change change) const {
  for (const auto& [number, watcher] : watchers_)
    watcher(change);
}

void Node::TellUnpatched() {
  std::vector<std::string> present;
  for (const device::HidDeviceInfo& info : Present()) {
    present.push_back(info.Identity);
    if (table_.Taking(info) != nullptr ||
        std::find(told_.begin(), told_.end(), info.Identity) != told_.end())
      continue;
    told_.push_back(info.Identity);
    Say("a transmitter at " + (info.Port.empty() ? info.Path : "USB port " + info.Port) +
        (info.Serial.empty() ? "" : ", serial number " + info.Serial) +
        ", is patched to nothing: --patch " + PatchName(info) +
        "=sacn:1 would give it sACN universe 1.");
  }
  // Forgets those that were unplugged, so that one plugged in again is told of anew. One that
  // stays in is not repeated, even if a patch takes it and later lets it go.
  std::erase_if(told_, [&](const std::string& identity) {
    return std::find(present.begin(), present.end(), identity) == present.end();
  });
}

// Picks the message that helps most: the short one for a single patch, then the patch that already
// holds the transmitter named, and only then a plain "not found".
void Node::NotFound(const Driven& driven) {
  const PatchTable::Entry* entry = table_.Find(driven.Key);
  if (entry == nullptr) return;
  // One transmitter is not found as the window does not find it; of several, each by name.
  if (options_.Single && table_.Entries().size() == 1 && !entry->Kept) {
    Say("Device is not found!");
    return;
  }
  // Found, but claimed for another patch that names it too: plugged in after the start.
  for (const auto& other : driven_) {
    const device::TJvHidDevice* claimed = other->Attachment.HidDevice;
    const PatchTable::Entry* by = table_.Find(other->Key);
    if (claimed != nullptr && by != nullptr &&
        device::Names(claimed->Info(), entry->Patch.DeviceId)) {
      Say("--patch \"" + entry->Patch.DeviceId + "\" names the transmitter at " +
          Where(claimed->Info()) + ", which --patch \"" + by->Patch.DeviceId +
          "\" holds: " + entry->Patch.Listening() + " reaches no transmitter.");
      return;
    }
  }
  Say("Device is not found: " + entry->Patch.DeviceId + ".");
}

std::string Node::Listening() const {
  const auto& entries = table_.Entries();
  if (entries.empty()) return "nothing yet";
  // The short form lasts only while there is one entry; a second patch turns the text into a list
  // that names each transmitter.
  if (options_.Single && entries.size() == 1) return entries.front().Patch.Listening();
  std::string text;
  for (const PatchTable::Entry& entry : entries)
    text += (text.empty() ? "" : "; ") + entry.Patch.Listening() + " for " + entry.Patch.DeviceId;
  return text;
}

// Has no default case, so that a compiler that checks switches over enums can point here when a
// claim is added. `at` is used only where a transmitter is known.
std::string ClaimText(device::Claim claim, const std::string& at) {
  switch (claim) {
    case device::Claim::Driving:
      return "driving the transmitter at " + at;
    case device::Claim::AccessRefused:
      return "refused access to the transmitter at " + at;
    case device::Claim::OtherInstance:
      return "waiting for the transmitter that another instance holds";
    case device::Claim::None:
      break;
  }
  return "waiting for a transmitter";
}
