#include "port/Port.h"

#include <algorithm>

#include "device/RangeCheck.h"

namespace port {

namespace {

constexpr int MinPacketSize = 24;

std::size_t Index(int channel) {
  if (channel < 1 || channel > dmx::Channels) throw device::ERangeError();
  return static_cast<std::size_t>(channel - 1);
}

}  // namespace

std::string_view InputName(Input input) {
  return input == Input::Sacn ? "sACN" : "Art-Net";
}

std::uint8_t Port::Level(int channel) const {
  return levels_[Index(channel)];
}

void Port::Announce(int packetSize) {
  if (Out == nullptr) return;
  Out->Transmission(transmitting_, Hand);
  // A size still 0 has no encoding: the smallest is announced.
  if (transmitting_) Out->PacketSize(std::max(packetSize, MinPacketSize), Hand);
}

void Port::SendPacketSize(int packetSize) {
  if (transmitting_ && Out != nullptr) Out->PacketSize(packetSize, Hand);
}

void Port::SetLevel(int channel, int level) {
  Set(channel, device::RangeChecked<std::uint8_t>(level), Hand);
  origins_[Index(channel)] = ByHand;
}

void Port::Set(int channel, std::uint8_t level, bool hand) {
  levels_[Index(channel)] = level;
  if (transmitting_ && Out != nullptr) Out->Level(channel, level, hand);
}

void Port::SendLevels() {
  if (!transmitting_ || Out == nullptr) return;
  for (int channel = 1; channel <= dmx::Channels; ++channel) {
    const std::uint8_t level = levels_[static_cast<std::size_t>(channel - 1)];
    if (level != 0) Out->Level(channel, level, false);
  }
}

void Port::Update(Input input, const dmx::Levels& levels, std::span<const std::uint8_t> places,
                  bool live) {
  const auto in = static_cast<std::size_t>(input);
  inputs_.at(in) = levels;
  std::copy_n(places.begin(), std::min(places.size(), places_[in].size()), places_[in].begin());
  live_.at(in) = live;
  std::size_t live_inputs = 0;
  std::size_t only = 0;
  for (std::size_t k = 0; k < InputCount; ++k) {
    if (!live_[k]) continue;
    ++live_inputs;
    only = k;
  }
  if (live_inputs == 0) return;  // hold the last look
  std::size_t count = 0;
  for (std::size_t i = 0; i < merged_.size(); ++i) {
    std::size_t from = only;
    std::uint8_t level = inputs_[only][i];
    if (live_inputs > 1) {
      level = 0;
      bool any = false;
      for (std::size_t k = 0; k < InputCount; ++k) {
        if (!live_[k] || (any && inputs_[k][i] <= level)) continue;
        any = true;
        level = inputs_[k][i];
        from = k;
      }
    }
    const std::uint8_t place = places_[from][i];
    const std::uint8_t origin =
        place == Nobody ? Nobody : OriginOf(static_cast<Input>(from), place);
    // A channel set by hand keeps its origin until the network changes it.
    if (level == merged_[i]) {
      if (origins_[i] != ByHand) origins_[i] = origin;
      continue;
    }
    merged_[i] = level;
    origins_[i] = origin;
    // Park and the loss behaviour go between the merge and the output, here.
    levels_[i] = level;
    const int channel = static_cast<int>(i) + 1;
    if (transmitting_ && Out != nullptr) Out->Level(channel, level, false);
    changed_[count++] = {channel, level};
  }
  if (count > 0 && OnUpdated) OnUpdated(std::span(changed_).first(count));
}

}  // namespace port
