#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dmx/Levels.h"
#include "protocol/Protocol.h"

// Part of a universe that a transmitter takes: the universe's channels First to Last, at the
// transmitter's channels from At on. The whole universe at channel 1 unless the patch says.
struct Take {
  net::Protocol From = net::Protocol::Sacn;
  int Universe = 0;  // an sACN universe or an Art-Net Port-Address
  int First = 1;
  int Last = dmx::Channels;
  int At = 1;

  int AtLast() const { return At + Last - First; }
  bool Whole() const { return First == 1 && Last == dmx::Channels && At == 1; }
  // "sacn:2/1-256@257", "artnet:0" for the whole universe at 1
  std::string Text() const;
  // "sACN 2: 1-256 at 257", "Art-Net 0 (0.0.0)"
  std::string Words() const;
  bool operator==(const Take&) const = default;
};

// A transmitter takes at most this many parts of universes.
inline constexpr std::size_t MaxTakes = 8;

// Which transmitter takes which parts of which universes.
struct Patch {
  std::string DeviceId;  // a USB port path, a node, or a serial number; empty: the first free one
  std::vector<Take> Takes;

  bool Listens() const { return !Takes.empty(); }
  // "sACN 1, Art-Net 0 (0.0.0)"
  std::string Listening() const;
  // As --patch takes it: "1-1.2=sacn:1,artnet:0"; "1-1.2=" without inputs.
  std::string Text() const;
  // The text after "=": "sacn:1,artnet:0".
  std::string Inputs() const;
};

// "<id>=<inputs>" as --patch takes it, the inputs comma-separated, each "sacn:<universe>" or
// "artnet:<port-address>", optionally followed by "/<first>-<last>" (the universe's channels it
// takes; "/<channel>" for one) and "@<channel>" (where they start on the transmitter; by default
// where they are in the universe, or channel 1 for "@" alone without a range). With `noInputs`,
// "<id>=" too. None when malformed, with why in `why`.
std::optional<Patch> ParsePatch(std::string_view text, std::string& why, bool noInputs = false);
std::optional<Patch> ParsePatch(std::string_view text, bool noInputs = false);

// An Art-Net Port-Address, 0 to 32767, or as Net.Sub-Net.Universe ("0.1.2", 0-127, 0-15, 0-15).
std::optional<int> ParsePortAddress(std::string_view text);
// "17 (0.1.1)": the Port-Address, and as Net.Sub-Net.Universe.
std::string PortAddressText(int portAddress);

// The whole of `text` as a whole number in [low, high]; none otherwise.
std::optional<int> WholeNumber(std::string_view text, int low, int high);
