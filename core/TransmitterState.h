#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/RangeCheck.h"

namespace core {

inline constexpr int ChannelsPerBlock = 16;
inline constexpr int BlockCount = 32;
inline constexpr int MinPacketSize = 24;
inline constexpr int MaxPacketSize = 512;
inline constexpr int MaxLevel = 255;

// Byte 0 is TransmitFlag; byte n is the level of channel number n, so a level is always addressed
// by its channel number.
using TChannelBuffer = std::array<std::uint8_t, MaxPacketSize + 1>;
inline constexpr std::size_t TransmitFlagByte = 0;

// State of the window's unit: one copy for the process, shared by every handler. Zero until the
// window's first activation.
inline std::uint16_t PacketSize = 0;
inline bool FaderEventsEnabled = false;
inline std::uint8_t CurrentBlock = 0;

// Sets the working values on the window's first activation, and nothing else: no control moves,
// nothing is sent.
inline void FormActivate() {
  FaderEventsEnabled = true;
  PacketSize = RangeChecked<std::uint16_t>(MinPacketSize);
  CurrentBlock = 0;
}

constexpr int ChannelNumber(int block, int column) {
  return block * ChannelsPerBlock + column;
}
constexpr int ChannelIndex(int channelNumber) {
  return channelNumber - 1;
}
constexpr int LevelOfPosition(int position) {
  return MaxLevel - position;
}
constexpr int PositionOfLevel(int level) {
  return MaxLevel - level;
}
constexpr int FirstChannelOfBlock(int block) {
  return block * ChannelsPerBlock + 1;
}
constexpr int LastChannelOfBlock(int block) {
  return (block + 1) * ChannelsPerBlock;
}

// A fader is enabled when its channel is carried by a packet; channels 1..24 always are, so that
// a PacketSize still 0 before the first activation leaves them usable.
inline bool ChannelInPacket(int channelNumber) {
  return channelNumber <= static_cast<int>(PacketSize) || channelNumber <= MinPacketSize;
}

// The byte of a channel's level; a channel number outside 1..512 is a range error, not a stray
// write into TransmitFlag or past the buffer.
inline std::uint8_t& LevelOf(TChannelBuffer& buffer, int channelNumber) {
  if (channelNumber < 1 || channelNumber > MaxPacketSize) throw ERangeError();
  return buffer[static_cast<std::size_t>(channelNumber)];
}

inline std::string Decimal(int value) {
  return std::to_string(value);
}

}  // namespace core
