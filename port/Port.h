#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "dmx/Levels.h"
#include "port/Output.h"

namespace port {

// A port's inputs: each the merge of one protocol's sources for the universe it takes.
enum class Input : std::uint8_t { Sacn, ArtNet };
inline constexpr std::size_t InputCount = 2;
std::string_view InputName(Input input);  // "sACN", "Art-Net"

// Where each channel's level came from: a source of an input, by its place in that input's merge
// ((input << 4) | place), the operator's hand, or nobody: never set, or held after its sources
// left.
using Origins = std::array<std::uint8_t, dmx::Channels>;
inline constexpr std::uint8_t Nobody = 0xFF;
inline constexpr std::uint8_t ByHand = 0xFE;
inline constexpr std::uint8_t MaxPlaces = 16;
constexpr std::uint8_t OriginOf(Input input, std::uint8_t place) {
  return static_cast<std::uint8_t>(static_cast<unsigned>(input) << 4 | place);
}
constexpr Input InputOf(std::uint8_t origin) {
  return static_cast<Input>(origin >> 4);
}
constexpr std::uint8_t PlaceOf(std::uint8_t origin) {
  return origin & 15;
}

// A transmitter's port: the one place where what a transmitter is sent is decided. Its inputs
// merge highest-takes-precedence into its levels, which go to its output while it transmits; the
// output gets only the changed channels and the commands, and knows nothing of where they came
// from. Levels set by hand (the window's faders) keep until the network changes that channel again.
class Port {
 public:
  Output* Out = nullptr;  // none: it goes nowhere
  // The operator sets levels and commands by hand (the window): they go to the output ahead of
  // the network's levels that wait for it.
  bool Hand = false;

  bool Transmitting() const { return transmitting_; }
  void SetTransmitting(bool on) { transmitting_ = on; }
  // A channel's level, by its number 1..512 (a range error outside).
  std::uint8_t Level(int channel) const;
  // What it sends: every channel's level, and where each came from.
  const dmx::Levels& Levels() const { return levels_; }
  const Origins& From() const { return origins_; }

  // The transmit state: EnableTransmission and SetPacketSize, or DisableTransmission.
  void Announce(int packetSize);
  void SendPacketSize(int packetSize);
  // Stores a channel's level and sends it while transmitting: by hand, where there is a hand.
  void SetLevel(int channel, int level);
  // Every level that is not 0, while transmitting: a newly claimed output learns the current look.
  void SendLevels();

  // An input's merged levels, the place of the source that gives each (Nobody where none does),
  // and whether it has sources. Only the channels whose merge changed are set. The last look
  // holds only once no input has a source: one whose sources are lost drops out while another
  // sends.
  void Update(Input input, const dmx::Levels& levels, std::span<const std::uint8_t> places,
              bool live);
  // The channels that an update set, after they were sent.
  std::function<void(std::span<const dmx::ChannelLevel> changed)> OnUpdated;

 private:
  void Set(int channel, std::uint8_t level, bool hand);

  bool transmitting_ = false;
  dmx::Levels levels_{};
  Origins origins_ = Unset();
  std::array<dmx::Levels, InputCount> inputs_{};
  std::array<Origins, InputCount> places_{Unset(), Unset()};
  std::array<bool, InputCount> live_{};
  dmx::Levels merged_{};
  std::array<dmx::ChannelLevel, dmx::Channels> changed_{};

  static constexpr Origins Unset() {
    Origins o{};
    o.fill(Nobody);
    return o;
  }
};

}  // namespace port
