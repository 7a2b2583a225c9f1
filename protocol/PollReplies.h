#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "dmx/Clock.h"

namespace net {

using dmx::Clock;

// Which ArtPolls get their ArtPollReplies. A reply is 17 times the poll, so a spoofed flood must
// not turn the node into an amplifier: each poller is answered at most once per interval, which is
// still more often than a controller polls (Art-Net 4: every 2.5 to 3 s); all pollers together get
// at most Burst reply datagrams in any interval, however the polls fall; a broadcast or multicast
// sender never, since such a source address is forged. Memory is fixed: a poller answered within
// the interval keeps its place, and there are as many places as answers an interval can hold.
class PollReplies {
 public:
  static constexpr std::size_t Burst = 32;
  static constexpr Clock::duration Interval = std::chrono::seconds(2);

  // Whether to answer this poll with `datagrams` replies; they count as sent when it is.
  bool Answer(std::uint32_t poller, Clock::time_point now, std::size_t datagrams = 1);

 private:
  struct Answered {
    std::uint32_t Poller = 0;
    std::optional<Clock::time_point> At;
  };
  std::array<Answered, Burst> answered_{};
  std::array<std::optional<Clock::time_point>, Burst> sent_{};  // the last Burst datagrams' times
  std::size_t oldest_ = 0;                                      // in sent_, a ring
};

}  // namespace net
