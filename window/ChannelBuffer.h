#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/RangeCheck.h"

namespace window {

using device::ERangeError;
using device::RangeChecked;

inline constexpr int MinPacketSize = 24;
inline constexpr int MaxPacketSize = 512;
inline constexpr int MaxLevel = 255;

// Byte 0 is TransmitFlag; byte n is the level of channel number n, so a level is always addressed
// by its channel number.
using TChannelBuffer = std::array<std::uint8_t, MaxPacketSize + 1>;
inline constexpr std::size_t TransmitFlagByte = 0;

constexpr int ChannelIndex(int channelNumber) {
  return channelNumber - 1;
}

// The byte of a channel's level; a channel number outside 1..512 is a range error, not a stray
// write into TransmitFlag or past the buffer.
inline std::uint8_t& LevelOf(TChannelBuffer& buffer, int channelNumber) {
  if (channelNumber < 1 || channelNumber > MaxPacketSize) throw ERangeError();
  return buffer[static_cast<std::size_t>(channelNumber)];
}

}  // namespace window
