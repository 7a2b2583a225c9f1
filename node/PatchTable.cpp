/*
 * Holds the entries that tie transmitters to their inputs, and tells the node through Ports which
 * port to open, close or set up. Start fills the table from the kept patches and the options;
 * after that Apply swaps one transmitter's entry and Configure its settings, each handing the
 * whole list to a keep function. Claimed and Released record which transmitter an entry drives,
 * and Taking and SettingsOf build on that. Pointers to entries hold until the list of entries next
 * changes.
 */
#include "node/PatchTable.h"

#include <algorithm>
#include <utility>

#include "device/TJvHidDeviceController.h"

std::string PatchName(const device::HidDeviceInfo& transmitter) {
  return transmitter.Port.empty() ? transmitter.Path : transmitter.Port;
}

std::string Where(const device::HidDeviceInfo& transmitter) {
  return transmitter.Path +
         (transmitter.Port.empty() ? "" : " (USB port " + transmitter.Port + ")");
}

PatchTable::PatchTable(Ports& ports, Setup setup) : ports_(ports), setup_(std::move(setup)) {
  kept_ = setup_.Kept;
  settings_ = setup_.OptionSettings;
  for (const auto& kept : setup_.KeptSettings) {
    std::erase_if(settings_, [&](const auto& s) { return s.first == kept.first; });
    settings_.push_back(kept);
  }
}

void PatchTable::Start(const std::vector<device::HidDeviceInfo>& present) {
  const auto sameTransmitter = [&](const std::string& keptId, const std::string& optionId) {
    if (keptId == optionId) return true;
    // An option without a name asks for the first free transmitter and not for a particular one,
    // so a kept patch with a name does not displace it.
    if (optionId.empty()) return false;
    return std::any_of(present.begin(), present.end(), [&](const device::HidDeviceInfo& info) {
      return device::Names(info, keptId) && device::Names(info, optionId);
    });
  };
  for (const Patch& patch : setup_.Kept) {
    // A transmitter taken off the network gets no entry, but its kept patch still counts in the
    // search below, so an option for it cannot bring it back.
    if (!patch.Listens()) continue;
    Add(patch, true);
    setup_.Say("kept from an earlier run: the transmitter at USB port " + patch.DeviceId +
               " takes " + patch.Listening() + ".");
  }
  for (const Patch& patch : setup_.Options) {
    if (!patch.Listens()) continue;
    const auto by = std::find_if(setup_.Kept.begin(), setup_.Kept.end(), [&](const Patch& k) {
      return sameTransmitter(k.DeviceId, patch.DeviceId);
    });
    if (by == setup_.Kept.end()) {
      Add(patch, false);
      continue;
    }
    replaced_.push_back(patch.Text());
    setup_.Say("--patch " + patch.Text() + " gives way to the patch kept from an earlier run: " +
               (by->Listens() ? by->Text()
                              : "the transmitter at USB port " + by->DeviceId +
                                    " was taken off the network") +
               ".");
  }
}

void PatchTable::Add(Patch patch, bool kept, const Entry* after) {
  // The entry is in the list before its port opens. `after` must not point into `entries_`,
  // because growing the vector may move its elements; Apply passes a copy.
  entries_.push_back({next_++, std::move(patch), kept, std::nullopt, false});
  ports_.Open(entries_.back(), after);
}

PatchTable::Answer PatchTable::Apply(const ::Patch& patch,
                                     const std::vector<device::HidDeviceInfo>& present,
                                     std::string_view by) {
  const auto info = std::find_if(present.begin(), present.end(),
                                 [&](const auto& i) { return device::Names(i, patch.DeviceId); });
  if (info == present.end())
    return {"no transmitter is plugged in at \"" + patch.DeviceId + "\".", false};
  ::Patch named = patch;
  // Kept under the port path or node whatever name the caller used, so that the exact comparison
  // with `kept_` below finds an earlier patch of the same transmitter.
  named.DeviceId = PatchName(*info);

  // The entry that drives it, or that waits for it by one of its names, gives way; its port
  // closes once the new one has opened, so that the new one knows what the old one lit.
  std::optional<Entry> gives;
  if (const Entry* taking = Taking(*info)) {
    // A copy, since the entry itself is erased next and both Add and Close still need it.
    gives = *taking;
    std::erase_if(entries_, [&](const Entry& e) { return e.Key == taking->Key; });
  }
  // An entry that has not claimed the transmitter is not driving it, so the new port has nothing
  // to take over from it.
  if (named.Listens()) Add(named, true, gives && gives->Claimed ? &*gives : nullptr);
  if (gives) ports_.Close(*gives);
  const auto keptBefore = std::find_if(
      kept_.begin(), kept_.end(), [&](const ::Patch& k) { return k.DeviceId == named.DeviceId; });
  if (keptBefore != kept_.end()) {
    *keptBefore = named;
  } else {
    kept_.push_back(named);
  }
  setup_.Say("patched " + std::string(by) + ": the transmitter at USB port " + named.DeviceId +
             (named.Listens() ? " takes " + named.Listening() : " takes nothing") + ".");
  if (!ports_.Routed()) return {"a port for the new universe cannot be had.", false};
  Answer answer;
  // Keep answers with the reason it failed, so empty means kept. A failure leaves the new patch in
  // force for this run.
  const std::string notKept = setup_.Keep ? setup_.Keep(kept_) : std::string();
  answer.Kept = notKept.empty();
  if (!answer.Kept) setup_.Say("the patch holds, but cannot be kept for the next run: " + notKept);
  return answer;
}

void PatchTable::Claimed(Id key, const device::HidDeviceInfo& transmitter) {
  for (Entry& e : entries_) {
    if (e.Key != key) continue;
    e.Transmitter = transmitter;
    e.Claimed = true;
    // Its settings may go by another of its names, known now.
    ports_.Configure(e);
  }
}

// Transmitter stays set, so SettingsOf still finds settings by its other names while it is
// unplugged, and Taking goes back to matching the entry by the patch's name.
void PatchTable::Released(Id key) {
  for (Entry& e : entries_) {
    if (e.Key == key) e.Claimed = false;
  }
}

// Goes from the closest match to the loosest: the patch's own name, another name of the
// transmitter, "*", then the defaults. The reference may point into `settings_`, so it must not be
// held across a call to Configure.
const PortSettings& PatchTable::SettingsOf(const Entry& entry) const {
  static const PortSettings none;
  for (const auto& [name, settings] : settings_) {
    if (name == entry.Patch.DeviceId) return settings;
  }
  // By another of its names, once known: its serial number, its node.
  if (entry.Transmitter) {
    for (const auto& [name, settings] : settings_) {
      if (device::Names(*entry.Transmitter, name)) return settings;
    }
  }
  // The options' for every transmitter that has none of its own.
  for (const auto& [name, settings] : settings_) {
    if (name == "*") return settings;
  }
  return none;
}

const PortSettings& PatchTable::SettingsNamed(const std::string& name) const {
  static const PortSettings none;
  for (const auto& [n, settings] : settings_) {
    if (n == name) return settings;
  }
  return none;
}

std::optional<std::string> PatchTable::SettingsName(
    std::string_view transmitter, const std::vector<device::HidDeviceInfo>& present) const {
  const auto info = std::find_if(present.begin(), present.end(),
                                 [&](const auto& i) { return device::Names(i, transmitter); });
  if (info != present.end()) return PatchName(*info);
  for (const Entry& e : entries_) {
    if (e.Patch.DeviceId == transmitter) return e.Patch.DeviceId;
  }
  return std::nullopt;
}

PatchTable::Answer PatchTable::Configure(std::string_view transmitter, const PortSettings& settings,
                                         const std::vector<device::HidDeviceInfo>& present,
                                         std::string_view by) {
  const auto name = SettingsName(transmitter, present);
  if (!name)
    return {"no transmitter is plugged in or patched at \"" + std::string(transmitter) + "\".",
            false};
  // One line for one transmitter: whatever name it was kept by gives way.
  const auto info = std::find_if(present.begin(), present.end(),
                                 [&](const auto& i) { return PatchName(i) == *name; });
  // With the transmitter unplugged, `present` cannot tell its other names, and just the line under
  // this exact name goes.
  std::erase_if(settings_, [&](const auto& s) {
    return s.first == *name || (info != present.end() && device::Names(*info, s.first));
  });
  settings_.emplace_back(*name, settings);
  for (const Entry& e : entries_) {
    // Compares addresses, not values: an entry is told when its lookup ends at the line just
    // added, so that entries using another line are left alone.
    if (&SettingsOf(e) == &settings_.back().second) ports_.Configure(e);
  }
  setup_.Say("set " + std::string(by) + ": the transmitter at USB port " + *name + " " +
             LossWords(settings.Loss) +
             (settings.Parks() ? "; channels parked: " + ParkText(settings.Park) : "") +
             (settings.Ltp ? "; its inputs merge latest first" : "") +
             (settings.Look ? "; a look is recorded" : "") + ".");
  Answer answer;
  const std::string notKept = setup_.KeepSettings ? setup_.KeepSettings(settings_) : std::string();
  answer.Kept = notKept.empty();
  if (!answer.Kept)
    setup_.Say("the setting holds, but cannot be kept for the next run: " + notKept);
  return answer;
}

const PatchTable::Entry* PatchTable::Find(Id key) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [key](const Entry& e) { return e.Key == key; });
  return it == entries_.end() ? nullptr : &*it;
}

const PatchTable::Entry* PatchTable::Taking(const device::HidDeviceInfo& transmitter) const {
  // The claimed entries are all tried first, so a waiting entry earlier in the list cannot hide
  // the one that drives the transmitter. Claimed is set together with Transmitter, which makes the
  // dereference valid.
  for (const Entry& e : entries_) {
    if (e.Claimed && e.Transmitter->Identity == transmitter.Identity) return &e;
  }
  for (const Entry& e : entries_) {
    if (!e.Claimed && !e.Patch.DeviceId.empty() && device::Names(transmitter, e.Patch.DeviceId))
      return &e;
  }
  return nullptr;
}
