#include <cstddef>
#include <cstdint>

#include "protocol/ArtNetPacket.h"

// Any datagram at all: the parser stays inside it, and what it takes is within the standard.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto packet = net::ParseArtNet({data, size});
  if (packet == std::nullopt) return 0;
  if (const auto* dmx = std::get_if<net::ArtDmx>(&*packet)) {
    if (dmx->Slots.size() < 2 || dmx->Slots.size() > 512 || dmx->Slots.size() % 2 != 0 ||
        dmx->PortAddress > 32767 || dmx->Slots.data() + dmx->Slots.size() > data + size) {
      __builtin_trap();
    }
  }
  return 0;
}
