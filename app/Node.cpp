/*
 * Runs the node: it joins the network receivers to the USB transmitters without a window. Each
 * patch that takes inputs has an Output, which holds the levels of its universes and claims its
 * transmitter. Levels arrive with the patch's place in Outputs, so that list and the patches last
 * given to Network must have the same order. One controller reports the devices coming and going,
 * and its events are passed on to the Outputs. RunNode builds the node, opens the ports, starts
 * the companion and reports ready before it enters the loop, while Repatch changes the patches as
 * it runs.
 */
#include "app/Node.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "app/NetworkInput.h"
#include "app/SourceLines.h"
#include "net/LineLimit.h"
#include "net/Timer.h"

namespace {

// Reads as "/dev/hidraw3 (USB port 1-1.2)", or as the path alone where no port is known.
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
      // A patch without an id names no transmitter in particular and cannot clash here.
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

}  // namespace

// The callbacks set here capture this Output's address, so it must not move: Outputs holds it by
// pointer, and growing that vector leaves it in place.
Node::Output::Output(Node& node, ::Patch patch, int packetSize)
    : Patch(std::move(patch)), PacketSize(packetSize), Attachment(*node.JvHidDeviceController) {
  // Without a window there is no operator to switch transmission off.
  Universe.SetTransmitFlag(true);
  Universe.Out = &Transmitter;
  Attachment.DeviceId = Patch.DeviceId;
  Attachment.ReceiversOn = true;
  // After the ordinary levels, channels that the previous patch had lit and this one leaves at 0
  // are sent as an explicit 0: if channel 5 stood at 200 before and is 0 now, it goes dark.
  // Channels count from 1, so place 0 of Lingering is unused.
  Attachment.SendLevels = [this] {
    Universe.SendLevels();
    for (int channel = 1; channel <= universe::MaxPacketSize; ++channel) {
      if (Lingering[static_cast<std::size_t>(channel)] && Universe.Level(channel) == 0)
        Transmitter.Level(channel, 0, false);
    }
    // Cleared after one use, so later sends do not repeat those zeros.
    Lingering = {};
  };
  Attachment.Announce = [this] { Universe.Announce(PacketSize); };
  Attachment.Claimed = [&node](const device::TJvHidDevice& device) {
    node.Say("claimed the transmitter at " + Describe(device) + ".");
  };
  Attachment.Released = [&node](const device::TJvHidDevice& device) {
    node.Say("released the transmitter at " + Describe(device) + ": it was unplugged.");
  };
  Attachment.AccessDenied = [&node](const std::string& line) { node.Say(line); };
  // One transmitter is not found as the window does not find it; of several, each by name.
  Attachment.DeviceNotFound = [this, &node] {
    if (node.single_) {
      node.Say("Device is not found!");
    } else {
      node.NotFound(*this);
    }
  };
  // Keeps the place as text, so that HoldingText can tell it later without touching the device;
  // without a device it is empty.
  Attachment.Held = [this, &node](device::Holding held, const device::TJvHidDevice* device) {
    Holding = held;
    HeldAt = device != nullptr ? Describe(*device) : std::string();
    node.Changed();
  };
  Universe.OnUpdated = [&node](std::span<const universe::ChannelLevel>) {
    if (node.OnSeen) node.OnSeen();
  };
}

// The delivery callback reads Outputs, which is filled only in the body below; no port is opened
// before Listen, which RunNode calls on the finished node.
Node::Node(std::unique_ptr<device::HidBackend> backend, const CommandLine& options,
           const std::vector<::Patch>& kept, const std::vector<std::string>& told)
    : Network([this](std::size_t patch, std::size_t input, const net::Frame& levels, bool live) {
        Outputs[patch]->Universe.Update(input, levels, live);
      }),
      kept_(kept),
      packetSize_(options.StartPacketSize().value_or(512)),
      single_(options.Patches.size() == 1 && kept.empty()) {
  // A kept patch takes the place of an option's patch that names the same transmitter, by the
  // same words or, while it is plugged in, by another of its names.
  const auto present = backend->Enumerate();
  // Equal words match even with nothing plugged in. Otherwise one transmitter that is present must
  // answer to both names: a kept "1-1.2" matches an option's "/dev/hidraw3" while that node sits
  // at that port. An option's patch without an id matches no kept patch that has one.
  const auto sameTransmitter = [&](const std::string& keptId, const std::string& optionId) {
    if (keptId == optionId) return true;
    if (optionId.empty()) return false;
    return std::any_of(present.begin(), present.end(), [&](const device::HidDeviceInfo& info) {
      return IsTransmitter(info) && device::Names(info, keptId) && device::Names(info, optionId);
    });
  };
  JvHidDeviceController = std::make_unique<device::TJvHidDeviceController>(std::move(backend));
  for (const std::string& line : told)
    Say(line);
  for (const ::Patch& patch : kept) {
    // A kept patch that takes nothing gets no Output, yet it still displaces an option's patch in
    // the next loop, so a transmitter taken off the network stays off.
    if (patch.Listens()) {
      Add(patch, true);
      Say("kept from an earlier run: the transmitter at USB port " + patch.DeviceId + " takes " +
          patch.Listening() + ".");
    }
  }
  for (const ::Patch& patch : options.Patches) {
    if (!patch.Listens()) continue;
    const auto by = std::find_if(kept.begin(), kept.end(), [&](const ::Patch& k) {
      return sameTransmitter(k.DeviceId, patch.DeviceId);
    });
    if (by == kept.end()) {
      Add(patch, false);
      continue;
    }
    // Recorded as well as said, so that the options that lost out can still be looked up later.
    Replaced.push_back(patch.Text());
    Say("--patch " + patch.Text() + " gives way to the patch kept from an earlier run: " +
        (by->Listens()
             ? by->Text()
             : "the transmitter at USB port " + by->DeviceId + " was taken off the network") +
        ".");
  }
  // The events go to all Outputs, and each Attachment decides for itself whether one matters to
  // it.
  JvHidDeviceController->OnArrival = [this](device::TJvHidDevice*) {
    for (const auto& output : Outputs)
      output->Attachment.Arrival();
  };
  JvHidDeviceController->OnDeviceChange = [this](device::TJvHidDeviceController*) {
    for (const auto& output : Outputs)
      output->Attachment.DeviceChange();
    // Comes after the Outputs have had their turn to claim, so that a transmitter just claimed is
    // not reported as unpatched.
    TellUnpatched();
    Changed();
  };
  JvHidDeviceController->OnAccess = [this](const device::TJvHidDevice& device, bool granted) {
    for (const auto& output : Outputs) {
      if (output->Attachment.Concerns(device)) output->Attachment.Access(device, granted);
    }
  };
  JvHidDeviceController->OnRefused = [this](const device::TJvHidDevice& device) {
    Say(device::PassedOverMessage(device));
  };
}

// Adds at the end, which Repatch relies on when it takes the last Output as the new one.
void Node::Add(::Patch patch, bool kept) {
  Outputs.push_back(std::make_unique<Output>(*this, std::move(patch), packetSize_));
  Outputs.back()->Kept = kept;
}

// In the order of Outputs, which gives each patch the index that the network's deliveries come
// back with.
std::vector<::Patch> Node::Patches() const {
  std::vector<::Patch> patches;
  for (const auto& output : Outputs)
    patches.push_back(output->Patch);
  return patches;
}

// Gives one plugged-in transmitter a new patch, or none, while the node runs. Nothing is changed
// when no transmitter answers to the id. The returned text is empty on success; a port that cannot
// be had is reported in it, but the patch stays in place.
std::string Node::Repatch(const ::Patch& patch) {
  std::optional<device::HidDeviceInfo> info;
  for (const auto& [device, claimed] :
       JvHidDeviceController->Devices(device::DeviceVendorID, device::DeviceProductID)) {
    if (device->PluggedIn() && device::Names(device->Info(), patch.DeviceId)) {
      info = device->Info();
      break;
    }
  }
  if (!info) return "no transmitter is plugged in at \"" + patch.DeviceId + "\".";
  ::Patch named = patch;
  // Stored by port, or by path without one, whatever name was asked for, so that "hidraw3" and
  // "1-1.2" for one transmitter lead to the same kept entry.
  named.DeviceId = info->Port.empty() ? info->Path : info->Port;

  // The patch that drives it, or that waits for it by one of its names, gives way.
  const auto gives = std::find_if(Outputs.begin(), Outputs.end(), [&](const auto& output) {
    const device::TJvHidDevice* held = output->Attachment.HidDevice;
    return held != nullptr
               ? held->Info().Identity == info->Identity
               : !output->Patch.DeviceId.empty() && device::Names(*info, output->Patch.DeviceId);
  });
  // What it was sent before: a channel that the new universe leaves at 0 is set to 0, so that
  // the old universe's look does not linger on it.
  std::array<bool, universe::MaxPacketSize + 1> lit{};
  if (gives != Outputs.end()) {
    // Without a held device there are no channels to put out, so all stay unmarked.
    if ((*gives)->Attachment.HidDevice != nullptr) {
      for (int channel = 1; channel <= universe::MaxPacketSize; ++channel)
        lit[static_cast<std::size_t>(channel)] = (*gives)->Universe.Level(channel) != 0;
    }
    (*gives)->Attachment.Unclaim();
    // The Outputs after it move down one place, so the network's routes are out of step until
    // Network.Repatch below gives it the new list.
    Outputs.erase(gives);
  }
  // A patch that takes nothing leaves the transmitter without an Output but is still written to
  // the kept list, so that the next run knows it was taken away.
  if (named.Listens()) Add(named, true);
  const auto keptBefore = std::find_if(
      kept_.begin(), kept_.end(), [&](const ::Patch& k) { return k.DeviceId == named.DeviceId; });
  if (keptBefore != kept_.end()) {
    *keptBefore = named;
  } else {
    kept_.push_back(named);
  }
  Say("patched from the page: the transmitter at USB port " + named.DeviceId +
      (named.Listens() ? " takes " + named.Listening() : " takes nothing") + ".");

  std::string answer;
  if (!Network.Repatch(Patches())) answer = "a port for the new universe cannot be had.";
  if (named.Listens()) {
    // The universe's look as its sources give it now, sent once the claim is announced.
    // Claimed now, or once the writer of its old patch has let go of it (its lock lasts until that
    // writer's last write returns): then at the pass that its release brings, without a word of
    // "not found" meanwhile. Its levels follow the claim's announcement either way.
    Output& output = *Outputs.back();
    // Set before DeviceChange, because a claim made there can send levels at once, and that first
    // send uses up the marks.
    output.Lingering = lit;
    Network.Resend(Outputs.size() - 1);
    auto notFound = std::exchange(output.Attachment.DeviceNotFound, nullptr);
    output.Attachment.DeviceChange();
    output.Attachment.DeviceNotFound = std::move(notFound);
  }
  Changed();
  return answer;
}

// Writes to stderr and into a ring that overwrites its oldest line. The counter only grows, and
// its remainder gives the slot.
void Node::Say(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", ProgramName(), line.c_str());
  // Kept to show, within a fixed size.
  lines_[nextLine_++ % lines_.size()] = line.substr(0, 400);
}

// Starts at the slot to be written next, which holds the oldest line once the ring is full. With 4
// slots and 6 lines said, reading starts at slot 2 and gives the third to the sixth line. Slots
// never written are empty and skipped.
std::vector<std::string> Node::RecentLines() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string& line = lines_[(nextLine_ + i) % lines_.size()];
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Follows the rule by which Repatch finds the Output to replace. An Output that waits without an
// id does not count, as it names no transmitter.
bool Node::Patched(const device::HidDeviceInfo& info) const {
  return std::any_of(Outputs.begin(), Outputs.end(), [&](const auto& output) {
    const device::TJvHidDevice* held = output->Attachment.HidDevice;
    return held != nullptr
               ? held->Info().Identity == info.Identity
               : !output->Patch.DeviceId.empty() && device::Names(info, output->Patch.DeviceId);
  });
}

std::vector<std::string> Node::Unpatched() const {
  std::vector<std::string> names;
  for (const auto& [device, claimed] :
       JvHidDeviceController->Devices(device::DeviceVendorID, device::DeviceProductID)) {
    const device::HidDeviceInfo& info = device->Info();
    if (device->PluggedIn() && !Patched(info))
      names.push_back(info.Port.empty() ? info.Path : info.Port);
  }
  return names;
}

// Says once for each transmitter that nothing drives it, with a ready example of the option to
// use. It runs at each device change, so told_ remembers the identities already mentioned.
void Node::TellUnpatched() {
  std::vector<std::string> present;
  for (const auto& [device, claimed] :
       JvHidDeviceController->Devices(device::DeviceVendorID, device::DeviceProductID)) {
    const device::HidDeviceInfo& info = device->Info();
    if (!device->PluggedIn()) continue;
    present.push_back(info.Identity);
    if (Patched(info) || std::find(told_.begin(), told_.end(), info.Identity) != told_.end())
      continue;
    told_.push_back(info.Identity);
    const std::string name = info.Port.empty() ? info.Path : info.Port;
    Say("a transmitter at " + (info.Port.empty() ? info.Path : "USB port " + info.Port) +
        (info.Serial.empty() ? "" : ", serial number " + info.Serial) +
        ", is patched to nothing: --patch " + name + "=sacn:1 would give it sACN universe 1.");
  }
  // Forgets the ones that were unplugged, so that they are told again when they come back without
  // a patch, and the list does not grow with past devices.
  std::erase_if(told_, [&](const std::string& identity) {
    return std::find(present.begin(), present.end(), identity) == present.end();
  });
}

// Tells a transmitter that is missing from one that is there but driven by another patch under a
// different name, since the second needs a change of patches and not of cables.
void Node::NotFound(const Output& output) {
  // Found, but held for another patch that names it too: plugged in after the start.
  for (const auto& other : Outputs) {
    const device::TJvHidDevice* held = other->Attachment.HidDevice;
    if (held != nullptr && device::Names(held->Info(), output.Patch.DeviceId)) {
      Say("--patch \"" + output.Patch.DeviceId + "\" names the transmitter at " + Describe(*held) +
          ", which --patch \"" + other->Patch.DeviceId + "\" holds: " + output.Patch.Listening() +
          " reaches no transmitter.");
      return;
    }
  }
  Say("Device is not found: " + output.Patch.DeviceId + ".");
}

// None leaves the switch for the last line, so each state gives a text that fits after "STATUS=".
std::string HoldingText(const Node::Output& output) {
  switch (output.Holding) {
    case device::Holding::Transmitter:
      return "driving the transmitter at " + output.HeldAt;
    case device::Holding::AccessRefused:
      return "refused access to the transmitter at " + output.HeldAt;
    case device::Holding::HeldElsewhere:
      return "waiting for the transmitter that another instance holds";
    case device::Holding::None:
      break;
  }
  return "waiting for a transmitter";
}

std::size_t Node::SourceCount() const {
  std::size_t count = 0;
  for (const net::UniverseReceiver* receiver :
       {static_cast<const net::UniverseReceiver*>(Network.Sacn()),
        static_cast<const net::UniverseReceiver*>(Network.ArtNet())}) {
    if (receiver == nullptr) continue;
    for (const int universe : receiver->Universes())
      count += receiver->MergerOf(universe)->SourceCount();
  }
  return count;
}

// Leaves out the transmitter's name only if the node started with one patch from the options and
// nothing kept, and still has one Output. Otherwise it reads as "sACN 1 for 1-1.2; Art-Net 0 for
// 1-3".
std::string Node::Listening() const {
  if (Outputs.empty()) return "nothing yet";
  if (single_ && Outputs.size() == 1) return Outputs.front()->Patch.Listening();
  std::string text;
  for (const auto& output : Outputs)
    text +=
        (text.empty() ? "" : "; ") + output->Patch.Listening() + " for " + output->Patch.DeviceId;
  return text;
}

int RunNode(const CommandLine& options, std::unique_ptr<device::HidBackend> backend,
            const std::function<int()>& runLoop, const ServiceManager& manager,
            const StateFolder* state, const NodeCompanion& companion) {
  const auto& notify = manager.Notify;
  // Has to come before the next statement, which moves the backend into the node.
  if (const auto twice = NamedTwice(options, *backend)) return UsageError(*twice);
  Node node(std::move(backend), options, state ? state->KeptPatches() : std::vector<Patch>(),
            state ? state->Lines() : std::vector<std::string>());

  // What `systemctl status` shows: the transmitters and the sources, as they change.
  bool ready = false;
  // Describes a single Output in words and several as a count, such as "driving 2 of 3
  // transmitters"; with no Outputs it reads "driving 0 of 0 transmitters".
  const auto status = [&] {
    const std::size_t sources = node.SourceCount();
    std::string held;
    if (node.Outputs.size() == 1) {
      held = HoldingText(*node.Outputs.front());
    } else {
      const auto driving =
          std::count_if(node.Outputs.begin(), node.Outputs.end(),
                        [](const auto& o) { return o->Holding == device::Holding::Transmitter; });
      held = "driving " + std::to_string(driving) + " of " + std::to_string(node.Outputs.size()) +
             " transmitters";
    }
    std::string line = "STATUS=" + held + "; listening to " + node.Listening() + ", " +
                       std::to_string(sources) + (sources == 1 ? " source" : " sources") + " live";
    const auto unpatched = node.Unpatched();
    for (std::size_t i = 0; i < unpatched.size(); ++i)
      line.append(i == 0 ? "; patched to nothing: " : ", ").append(unpatched[i]);
    return line;
  };
  std::string told;
  node.OnChange = [&] {
    // Changes during the start are not sent: the ready message below carries the first status.
    if (!ready || !notify) return;
    // Said again only when it reads differently.
    std::string now = status();
    if (now != told) notify(told = std::move(now));
  };
  SourceLines lines([&node](const std::string& line) { node.Say(line); });
  node.Network.OnSource = [&](const std::string& source, bool present) {
    lines.Say(source + (present ? " appeared." : " lost."));
    node.Changed();
  };
  node.Network.OnTurnedAway = [&](const std::string& source) {
    lines.Say("every place for a source is taken: turned away " + source + ".");
  };
  // The receivers get the patches of the Outputs and not those of the options, because kept
  // patches may have replaced some and the order must be that of Outputs.
  CommandLine listened = options;
  listened.Patches.clear();
  for (const auto& output : node.Outputs)
    listened.Patches.push_back(output->Patch);
  if (!node.Network.Listen(listened)) return EXIT_FAILURE;
  node.Say("listening to " + node.Listening() + ".");
  // Holds whatever the companion returns until the loop has ended. Declared after the node, it is
  // released before it, so the companion may refer to the node for its whole life. An empty
  // pointer means that it could not start.
  std::shared_ptr<void> beside;
  if (companion) {
    beside = companion(node);
    if (!beside) return EXIT_FAILURE;
  }
  ready = true;
  // Remembered as sent, so that a later change that leaves the text the same is not repeated.
  told = status();
  if (notify) notify("READY=1\n" + told);
  // Told from the loop itself, twice an interval as sd_watchdog_enabled(3) advises: a loop that
  // hangs stops telling, and the manager restarts the node.
  const auto every = std::chrono::duration_cast<std::chrono::milliseconds>(manager.Watchdog / 2);
  net::Timer watchdog([&] {
    notify("WATCHDOG=1");
    watchdog.Start(every);
  });
  // Without a manager to tell, or with an interval that halves to 0 ms, the timer never starts;
  // this is why its callback can call notify without testing it.
  if (notify && every.count() > 0) watchdog.Start(every);
  return runLoop();
}
