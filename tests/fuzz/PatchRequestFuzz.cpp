// A patch asked for over HTTP, as a browser or a script on the network may send it: any bytes are
// answered with a patch or a reason, and a patch is one that --patch would take.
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
    if (!again || again->DeviceId != patch->DeviceId ||
        again->SacnUniverse != patch->SacnUniverse ||
        again->ArtNetPortAddress != patch->ArtNetPortAddress || patch->DeviceId.empty())
      std::abort();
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
