#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "net/SourceMerger.h"

namespace net {

// Which ArtPolls get an ArtPollReply. A reply is 17 times the poll, so a spoofed flood must not
// turn the node into an amplifier: each poller is answered at most once per interval, which is
// still more often than a controller polls (Art-Net 4: every 2.5 to 3 s), all pollers together at
// most Burst times per interval, and a broadcast or multicast sender never, since such a source
// address is forged. Memory is fixed: the pollers answered last.
class PollReplies {
 public:
  static constexpr std::size_t Pollers = 16;
  static constexpr std::size_t Burst = 16;
  static constexpr Clock::duration Interval = std::chrono::seconds(2);

  bool Answer(std::uint32_t poller, Clock::time_point now);

 private:
  struct Answered {
    std::uint32_t Poller = 0;
    Clock::time_point At{};
  };
  std::array<Answered, Pollers> answered_{};
  std::size_t used_ = 0;
  Clock::time_point windowStart_{};
  std::size_t inWindow_ = 0;
};

}  // namespace net
