#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "dmx/Clock.h"

// How many lines about sources reach the log: at most Lines in each Period, so that a flood of
// new sources cannot push the node's other messages out of the journal. What is left out is
// counted, to be told in one line once the period is over.
class LineLimit {
  using Clock = dmx::Clock;

 public:
  static constexpr std::size_t Lines = 5;
  static constexpr Clock::duration Period = std::chrono::seconds(1);

  // Whether a line at `now` may be written; counts it as left out when not.
  bool Take(Clock::time_point now);
  // When the lines left out are to be told; none while none are.
  std::optional<Clock::time_point> TellAt() const;
  // The count of lines left out since the last call.
  std::size_t TakeLeftOut();

 private:
  Clock::time_point start_{};
  std::size_t written_ = 0;
  std::size_t leftOut_ = 0;
};
