#pragma once

#include <optional>
#include <string>
#include <variant>

#include "net/Ipv4Interfaces.h"

// What the command line asks for. Without options the program is the window alone.
struct CommandLine {
  std::optional<int> SacnUniverse;
  std::optional<int> ArtNetPortAddress;
  std::optional<std::string> Bind;  // a local IPv4 address or an interface, now or once it comes
  bool Headless = false;
  bool ListDevices = false;
  // Channels per packet: the node's, and where the window's bar starts; none: as the window
  // starts without options, or 512 where levels come from the network.
  std::optional<int> PacketSize;
  std::string DeviceId;  // a USB port path, a node, or a serial number; empty: the first free one

  bool Listens() const { return SacnUniverse || ArtNetPortAddress; }
  // The packet size to start at, where the options ask for one.
  std::optional<int> StartPacketSize() const;
  // "sACN 1, Art-Net 0": what the node listens to.
  std::string Listening() const;
};

// The options, or the exit status once --help or --version has been answered (0) or a bad option
// told on stderr in one line (2).
std::variant<CommandLine, int> ParseCommandLine(int argc, char** argv);
