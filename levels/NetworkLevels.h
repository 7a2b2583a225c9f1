#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/Transmitter.h"
#include "net/SourceMerger.h"

namespace levels {

using Universe = net::Universe;

// Where the receivers' universes meet the transmitter. Each receiver hands in its merged universe;
// the two protocols merge highest-takes-precedence, and only the channels whose merged level
// changed since the last frame go on. So a fader moved by hand keeps its level until the network
// changes that channel again.
class NetworkLevels {
 public:
  static constexpr std::size_t Inputs = 2;

  using Apply = std::function<void(std::span<const core::ChannelLevel> changed)>;
  explicit NetworkLevels(Apply apply) : apply_(std::move(apply)) {}

  void Update(std::size_t input, const Universe& levels);

 private:
  Apply apply_;
  std::array<Universe, Inputs> inputs_{};
  Universe merged_{};
  std::array<core::ChannelLevel, 512> changed_{};
};

}  // namespace levels
