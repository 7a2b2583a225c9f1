#pragma once

#include <cstdint>
#include <string>

#include "window/ChannelBuffer.h"

namespace window {

inline constexpr int ChannelsPerBlock = 16;
inline constexpr int BlockCount = 32;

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

inline std::string Decimal(int value) {
  return std::to_string(value);
}

}  // namespace window
