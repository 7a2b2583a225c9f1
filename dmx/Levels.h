#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dmx {

inline constexpr int Channels = 512;
inline constexpr int MaxLevel = 255;

// The 512 levels of one universe, channel 1 first, as a DMX512 packet carries them after its
// start code: what a source sends, what sources merge to, and what a port sends its transmitter.
using Levels = std::array<std::uint8_t, Channels>;

// A channel's level, by channel number 1..512.
struct ChannelLevel {
  int Channel = 0;
  int Level = 0;
};

}  // namespace dmx
