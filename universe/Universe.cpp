/*
 * Stores levels in ChannelBuffer and passes them to Out while TransmitFlag is set. A level set
 * with transmission off is still stored, so SendLevels can deliver it later. Update merges the
 * network inputs and sends the differences through SetLevel.
 */
#include "universe/Universe.h"

#include <algorithm>

namespace universe {

void Universe::Announce(int packetSize) {
  if (Out == nullptr) return;
  Out->Transmission(TransmitFlag(), ByHand);
  // A size still 0 has no encoding: the smallest is announced.
  if (TransmitFlag()) Out->PacketSize(std::max(packetSize, MinPacketSize), ByHand);
}

void Universe::SendPacketSize(int packetSize) {
  if (TransmitFlag() && Out != nullptr) Out->PacketSize(packetSize, ByHand);
}

void Universe::SetLevel(int channel, int level, bool byHand) {
  std::uint8_t& stored = LevelOf(ChannelBuffer, channel);
  // Both checks come before the send, so a bad channel or level throws with nothing stored or
  // sent.
  stored = RangeChecked<std::uint8_t>(level);
  if (TransmitFlag() && Out != nullptr) Out->Level(channel, stored, byHand);
}

void Universe::SendLevels() {
  if (!TransmitFlag() || Out == nullptr) return;
  for (int channel = 1; channel <= MaxPacketSize; ++channel) {
    const std::uint8_t level = LevelOf(ChannelBuffer, channel);
    if (level != 0) Out->Level(channel, level, false);
  }
}

void Universe::Update(std::size_t input, const net::Frame& levels, bool live) {
  inputs_.at(input) = levels;
  live_.at(input) = live;
  if (std::find(live_.begin(), live_.end(), true) == live_.end()) return;  // hold the last look
  std::size_t count = 0;
  for (std::size_t i = 0; i < merged_.size(); ++i) {
    std::uint8_t level = 0;
    for (std::size_t in = 0; in < Inputs; ++in) {
      // With inputs at 100 and 180 the merge is 180; when the second loses its sources, the level
      // falls back to 100.
      if (live_[in]) level = std::max(level, inputs_[in][i]);
    }
    if (level == merged_[i]) continue;
    merged_[i] = level;
    changed_[count] = {static_cast<int>(i) + 1, level};
    SetLevel(changed_[count].Channel, level, false);
    ++count;
  }
  if (count > 0 && OnUpdated) OnUpdated(std::span(changed_).first(count));
}

}  // namespace universe
