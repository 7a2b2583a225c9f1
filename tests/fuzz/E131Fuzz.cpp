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
  return 0;
}
