#include "levels/NetworkLevels.h"

#include <algorithm>

namespace levels {

void NetworkLevels::Update(std::size_t input, const Universe& levels) {
  inputs_.at(input) = levels;
  std::size_t count = 0;
  for (std::size_t i = 0; i < merged_.size(); ++i) {
    std::uint8_t level = 0;
    for (const Universe& in : inputs_)
      level = std::max(level, in[i]);
    if (level == merged_[i]) continue;
    merged_[i] = level;
    changed_[count++] = {static_cast<int>(i) + 1, level};
  }
  if (count > 0) apply_(std::span(changed_).first(count));
}

}  // namespace levels
