#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "loop/Ipv4Interfaces.h"
#include "node/Lines.h"
#include "node/Patch.h"
#include "node/PortSettings.h"

// What the Windows service manager is asked to do with the node.
enum class ServiceAction { None, Install, Remove, Run };

// What the command line asks for. Without options the program is the window alone.
struct CommandLine {
  // One for each --patch; without them one, of --sacn, --artnet and --device.
  std::vector<Patch> Patches{1};
  std::optional<std::string> Bind;  // a local IPv4 address or an interface, now or once it comes
  // Where the node serves its page (--http ADDRESS:PORT); none: it serves none.
  struct HttpAt {
    std::uint32_t Address = 0;  // host order
    std::uint16_t Port = 0;
    std::vector<std::string> Names;  // --http-name: names it answers to beside its own
    bool LookOnly = false;           // --look-only: changes only from this computer
    bool Private = false;            // --private: looking too needs a paired browser
    // --https: over TLS only, with the certificate of the state folder (made at the first start)
    // or the one --https-certificate and --https-key give.
    bool Https = false;
    std::string CertificatePath;
    std::string KeyPath;
  };
  std::optional<HttpAt> Http;
  bool Headless = false;
  bool ListDevices = false;
  std::optional<std::string> Pair;  // --pair: the page's address, to print its pairing link
  ServiceAction Service = ServiceAction::None;  // Windows only
  // Channels per packet: the node's, and where the window's bar starts; none: as the window
  // starts without options, or 512 where levels come from the network.
  std::optional<int> PacketSize;
  // Each transmitter's settings (--loss, --park), by its name; "*" for every one.
  std::vector<std::pair<std::string, PortSettings>> Settings;

  bool Listens() const {
    return std::any_of(Patches.begin(), Patches.end(), [](const Patch& p) { return p.Listens(); });
  }
  // The packet size to start at, where the options ask for one.
  std::optional<int> StartPacketSize() const;
  // What the node listens to: "sACN 1, Art-Net 0", or with patches "sACN 1 for 1-1.2; …".
  std::string Listening() const;
};

// Tells a usage error on stderr, with where to look; returns the exit status for it (2).
int UsageError(const std::string& message);

// The options, or the exit status once --help or --version has been answered (0) or a bad option
// told on stderr in one line (2).
// `nodeOnly`: the program that is only the node, as if --headless were given.
std::variant<CommandLine, int> ParseCommandLine(int argc, char** argv, bool nodeOnly = false);
