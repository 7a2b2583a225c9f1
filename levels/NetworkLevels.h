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

// Where the receivers' universes meet the transmitter. Each receiver hands in its merged universe
// and whether it has sources; the protocols that have merge highest-takes-precedence, and only the
// channels whose merged level changed since the last frame go on. So a fader moved by hand keeps
// its level until the network changes that channel again. The last look holds only once no
// protocol has a source: one whose sources are lost drops out of the merge while another sends.
class NetworkLevels {
 public:
  static constexpr std::size_t Inputs = 2;

  using Apply = std::function<void(std::span<const core::ChannelLevel> changed)>;
  explicit NetworkLevels(Apply apply) : apply_(std::move(apply)) {}

  void Update(std::size_t input, const Universe& levels, bool live);

 private:
  Apply apply_;
  std::array<Universe, Inputs> inputs_{};
  std::array<bool, Inputs> live_{};
  Universe merged_{};
  std::array<core::ChannelLevel, 512> changed_{};
};

}  // namespace levels
