#pragma once

#include <optional>
#include <string>
#include <variant>

#include "net/Ipv4Interfaces.h"

// What the command line asks for. Without options the program is the window alone.
struct CommandLine {
  std::optional<int> SacnUniverse;
  std::optional<int> ArtNetPortAddress;
  std::optional<net::Ipv4Interface> Bind;
  bool Headless = false;
  int PacketSize = 512;  // the headless node's; the window's is the operator's
  std::string DeviceId;  // a USB port path or a hidraw node's name; empty: the first free one

  bool Listens() const { return SacnUniverse || ArtNetPortAddress; }
  // "sACN 1, Art-Net 0": what the node listens to.
  std::string Listening() const;
};

// The options, or the exit status once --help or --version has been answered (0) or a bad option
// told on stderr in one line (2).
std::variant<CommandLine, int> ParseCommandLine(int argc, char** argv);
