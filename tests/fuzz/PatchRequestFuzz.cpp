// A patch, a transmitter's settings or the console, asked for over HTTP, as a browser or a script
// on the network may send them: any bytes are answered with a request or a reason, and a request is
// one the node can carry out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "page/ConsoleRequest.h"
#include "page/PatchRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed =
      ParsePatchRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* patch = std::get_if<Patch>(&parsed)) {
    // What the node keeps of it reads back as the same patch.
    const auto again = ParsePatch(patch->Text(), true);
    if (!again || again->DeviceId != patch->DeviceId || again->Takes != patch->Takes ||
        patch->DeviceId.empty() || patch->Takes.size() > MaxTakes)
      std::abort();
    // Every input lands inside the transmitter's channels, and one protocol's share none.
    std::array<std::uint8_t, dmx::Channels + 1> taken{};
    for (const Take& take : patch->Takes) {
      if (take.First < 1 || take.Last < take.First || take.Last > dmx::Channels || take.At < 1 ||
          take.AtLast() > dmx::Channels)
        std::abort();
      const auto bit = static_cast<std::uint8_t>(1U << static_cast<unsigned>(take.From));
      for (int c = take.At; c <= take.AtLast(); ++c) {
        if ((taken[static_cast<std::size_t>(c)] & bit) != 0) std::abort();
        taken[static_cast<std::size_t>(c)] |= bit;
      }
    }
  }
  // The same form as a transmitter's settings: what it asks reads back as it was asked.
  const auto port = ParsePortRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* asked = std::get_if<PortRequest>(&port)) {
    if (asked->Transmitter.empty() ||
        (!asked->Loss && !asked->Park && !asked->Record && !asked->Ltp))
      std::abort();
    if (asked->Loss && ParseLoss(LossText(*asked->Loss)) != asked->Loss) std::abort();
  }
  // A console's request: what it names lies within the transmitter's channels and levels.
  const auto console =
      ParseConsoleRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* asked = std::get_if<ConsoleRequest>(&console)) {
    if (asked->Transmitter.empty() || asked->Line.Channels.size() > 64 ||
        asked->Levels.size() > dmx::Channels || asked->Line.Percent < 0 ||
        asked->Line.Percent > 100)
      std::abort();
    for (const auto& [first, last] : asked->Line.Channels) {
      if (first < 1 || last < first || last > dmx::Channels) std::abort();
    }
    for (const auto& [channel, level] : asked->Levels) {
      if (channel < 1 || channel > dmx::Channels || level > 255) std::abort();
    }
    if (asked->Does == ConsoleRequest::Action::Check &&
        (asked->Channel < 1 || asked->Channel > dmx::Channels))
      std::abort();
  }
  return 0;
}
