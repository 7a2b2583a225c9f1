#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "net/Frame.h"
#include "universe/Levels.h"
#include "universe/Output.h"

namespace universe {

// A channel's level, by channel number 1..512.
struct ChannelLevel {
  int Channel = 0;
  int Level = 0;
};

// One universe: its levels and whether it is transmitted, what its network sources add up to, and
// its output (a transmitter, for one). The output gets the changed channels and the commands while
// the universe is transmitted, and knows nothing of where they came from.
class Universe {
 public:
  // The network's inputs, each the merge of one protocol's sources: sACN, Art-Net.
  static constexpr std::size_t Inputs = 2;

  TChannelBuffer ChannelBuffer{};  // TransmitFlag, then the levels by channel number
  Output* Out = nullptr;           // none: it goes nowhere
  // An operator sets levels and commands by hand (the window): they go to the output ahead of the
  // network's levels that wait for it.
  bool ByHand = false;

  bool TransmitFlag() const { return ChannelBuffer[TransmitFlagByte] != 0; }
  void SetTransmitFlag(bool on) { ChannelBuffer[TransmitFlagByte] = on ? 1 : 0; }
  std::uint8_t Level(int channel) { return LevelOf(ChannelBuffer, channel); }

  // The transmit state: EnableTransmission and SetPacketSize, or DisableTransmission.
  void Announce(int packetSize);
  void SendPacketSize(int packetSize);
  // Stores a channel's level and sends it while transmitting: set by hand, where there is a hand.
  void SetLevel(int channel, int level) { SetLevel(channel, level, ByHand); }
  // Every level that is not 0, while transmitting: a newly claimed output learns the current look.
  void SendLevels();

  // An input's merged levels, and whether it has sources. The inputs that have merge
  // highest-takes-precedence, and only the channels whose merge changed are set: a level set by
  // hand keeps until the network changes that channel again. The last look holds only once no
  // input has a source: one whose sources are lost drops out while another sends.
  void Update(std::size_t input, const net::Frame& levels, bool live);
  // The channels that an update set, after they were sent.
  std::function<void(std::span<const ChannelLevel> changed)> OnUpdated;

 private:
  void SetLevel(int channel, int level, bool byHand);

  std::array<net::Frame, Inputs> inputs_{};
  std::array<bool, Inputs> live_{};
  net::Frame merged_{};
  std::array<ChannelLevel, MaxPacketSize> changed_{};
};

}  // namespace universe
