#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/HidBackend.h"
#include "node/Patch.h"
#include "node/PortSettings.h"

// Which transmitter takes which inputs: the one place where a patch is applied, replaced, taken
// away, kept and told, whoever asks (the options at start, the kept patches, the page, JSON). Each
// patch is an entry known by an identity that never changes while it lives; each entry has a port,
// which the node makes and drops as the table tells it (Ports).
class PatchTable {
 public:
  using Id = unsigned;
  struct Entry {
    Id Key = 0;
    ::Patch Patch;
    bool Kept = false;  // patched while a node ran, and kept for the next
    // The transmitter it drives, or drove until it was unplugged; none before its first claim.
    std::optional<device::HidDeviceInfo> Transmitter;
    bool Claimed = false;  // the transmitter is plugged in and claimed for it
  };

  // What the node does as the table changes: each entry's port, and the network's routes.
  class Ports {
   public:
    virtual ~Ports() = default;
    // A port for a new entry. `after`: the entry it takes the place of, on the same transmitter,
    // whose port is still open: what that one lit is put out where the new one leaves it at 0.
    virtual void Open(const Entry& entry, const Entry* after) = 0;
    virtual void Close(const Entry& entry) = 0;
    // The entry's settings changed (SettingsOf).
    virtual void Configure(const Entry& entry) = 0;
    // The entries changed: the network serves their universes now.
    virtual bool Routed() = 0;
  };

  using Settings = std::vector<std::pair<std::string, PortSettings>>;
  struct Setup {
    std::vector<Patch> Options;  // the command line's patches
    std::vector<Patch> Kept;     // from earlier runs; they take the place of the options' own
    // Keeps the patches for the next run; an empty answer when kept, else why not.
    std::function<std::string(const std::vector<Patch>& patches)> Keep;
    std::function<void(const std::string& line)> Say;
    // Each transmitter's settings, by the name the options or the state folder give it: the
    // options' first, then the kept ones, which take their place.
    Settings OptionSettings;
    Settings KeptSettings;
    std::function<std::string(const Settings& settings)> KeepSettings;
  };

  PatchTable(Ports& ports, Setup setup);
  // The entries of the options and the kept patches; a kept patch takes the place of an option's
  // that names the same transmitter, by the same words or, while it is plugged in (`present`), by
  // another of its names.
  void Start(const std::vector<device::HidDeviceInfo>& present);

  struct Answer {
    std::string Refused;  // why not; empty when applied
    bool Kept = false;    // kept for the next run
  };
  // Gives the transmitter plugged in (`present`) that `patch.DeviceId` names the inputs of
  // `patch`, or none: the entry that takes it now gives way. Said as asked `by`, kept, and told.
  Answer Apply(const ::Patch& patch, const std::vector<device::HidDeviceInfo>& present,
               std::string_view by);

  // The settings of the entry's port: those kept or given for the transmitter it names or drives.
  const PortSettings& SettingsOf(const Entry& entry) const;
  // The settings kept or given under a name; the defaults where there are none.
  const PortSettings& SettingsNamed(const std::string& name) const;
  // Sets the settings of the transmitter that `transmitter` names (one plugged in, or a patch's
  // name for one), said as asked `by`, kept, and told to its port.
  Answer Configure(std::string_view transmitter, const PortSettings& settings,
                   const std::vector<device::HidDeviceInfo>& present, std::string_view by);
  // The name the settings of `transmitter` go by: the one plugged in that it names, else the
  // patch's own; none when neither is.
  std::optional<std::string> SettingsName(std::string_view transmitter,
                                          const std::vector<device::HidDeviceInfo>& present) const;

  // The entry's port claimed `transmitter`, or let go of it (unplugged).
  void Claimed(Id key, const device::HidDeviceInfo& transmitter);
  void Released(Id key);

  const std::vector<Entry>& Entries() const { return entries_; }
  const Entry* Find(Id key) const;
  // The entry that takes this transmitter: the one that claimed it, else one that names it and
  // waits for one.
  const Entry* Taking(const device::HidDeviceInfo& transmitter) const;
  // The patches made while a node ran, by the port they name, taken away ones (no inputs)
  // included: what is kept for the next run.
  const std::vector<Patch>& Kept() const { return kept_; }
  // The options' patches that kept ones took the place of, as the command line gave them.
  const std::vector<std::string>& Replaced() const { return replaced_; }

 private:
  void Add(Patch patch, bool kept, const Entry* after = nullptr);

  Ports& ports_;
  Setup setup_;
  std::vector<Entry> entries_;
  std::vector<Patch> kept_;
  std::vector<std::string> replaced_;
  Settings settings_;
  Id next_ = 1;
};

// The transmitter's name as --patch takes it: its USB port path, else its node.
std::string PatchName(const device::HidDeviceInfo& transmitter);
// Where it is, as lines say it: "/dev/hidraw0 (USB port 1-1)".
std::string Where(const device::HidDeviceInfo& transmitter);
