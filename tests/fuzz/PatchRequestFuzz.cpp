// A patch asked for over HTTP, as a browser or a script on the network may send it: any bytes are
// answered with a patch or a reason, and a patch is one that --patch would take.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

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
  return 0;
}
