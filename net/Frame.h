#pragma once

#include <array>
#include <cstdint>

namespace net {

// The 512 levels of one universe, slot by slot, as a DMX512 packet carries them after its start
// code; what a source sends and what sources merge to.
using Frame = std::array<std::uint8_t, 512>;

}  // namespace net
