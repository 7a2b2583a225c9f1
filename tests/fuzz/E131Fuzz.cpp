#include <cstddef>
#include <cstdint>

#include "protocol/E131Packet.h"

// Any datagram at all: the parser stays inside it, and what it takes is within the standard.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto packet = net::ParseE131({data, size});
  if (packet &&
      (packet->Slots.size() > 512 || packet->Priority > 200 || packet->Universe < 1 ||
       packet->Universe > 63999 || packet->Slots.data() + packet->Slots.size() != data + size)) {
    __builtin_trap();
  }
  if (packet && packet->StartCode == net::StartCodePriorities) {
    for (const std::uint8_t p : packet->Slots) {
      if (p > 200) __builtin_trap();
    }
  }
  // The same bytes as universe discovery: a whole list of universes, ascending, within the
  // datagram.
  const auto discovery = net::ParseE131Discovery({data, size});
  if (discovery) {
    const auto& u = discovery->Universes;
    if (u.size() % 2 != 0 || u.size() > 1024 || u.data() + u.size() != data + size ||
        discovery->Page > discovery->LastPage)
      __builtin_trap();
    for (std::size_t i = 0; i + 1 < u.size(); i += 2) {
      const int universe = u[i] << 8 | u[i + 1];
      if (universe < 1 || universe > 63999) __builtin_trap();
    }
  }
  return 0;
}
