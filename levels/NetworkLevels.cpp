/*
 * Stores one input's universe, takes the highest level per channel over the live inputs, and
 * passes on in one call what differs from the last merge.
 */
#include "levels/NetworkLevels.h"

#include <algorithm>

namespace levels {

void NetworkLevels::Update(std::size_t input, const Universe& levels, bool live) {
  inputs_.at(input) = levels;
  live_.at(input) = live;
  if (std::find(live_.begin(), live_.end(), true) == live_.end()) return;  // hold the last look
  std::size_t count = 0;
  for (std::size_t i = 0; i < merged_.size(); ++i) {
    std::uint8_t level = 0;
    for (std::size_t in = 0; in < Inputs; ++in) {
      if (live_[in]) level = std::max(level, inputs_[in][i]);
    }
    if (level == merged_[i]) continue;
    merged_[i] = level;
    // Channels count from 1: index 0 goes out as channel 1.
    changed_[count++] = {static_cast<int>(i) + 1, level};
  }
  if (count > 0) apply_(std::span(changed_).first(count));
}

}  // namespace levels
