#pragma once

#include <optional>
#include <string>
#include <string_view>

// Which transmitter takes which universe of each protocol.
struct Patch {
  std::string DeviceId;  // a USB port path, a node, or a serial number; empty: the first free one
  std::optional<int> SacnUniverse;
  std::optional<int> ArtNetPortAddress;

  bool Listens() const { return SacnUniverse || ArtNetPortAddress; }
  // "sACN 1, Art-Net 0"
  std::string Listening() const;
  // As --patch takes it: "1-1.2=sacn:1,artnet:0"; "1-1.2=" without inputs.
  std::string Text() const;
};

// "<id>=<inputs>" as --patch takes it, the inputs "sacn:<universe>", "artnet:<port-address>" or
// both, comma-separated; with `noInputs`, "<id>=" too. None when malformed.
std::optional<Patch> ParsePatch(std::string_view text, bool noInputs = false);

// An Art-Net Port-Address, 0 to 32767, or as Net.Sub-Net.Universe ("0.1.2", 0-127, 0-15, 0-15).
std::optional<int> ParsePortAddress(std::string_view text);
// "17 (0.1.1)": the Port-Address, and as Net.Sub-Net.Universe.
std::string PortAddressText(int portAddress);

// The whole of `text` as a whole number in [low, high]; none otherwise.
std::optional<int> WholeNumber(std::string_view text, int low, int high);
