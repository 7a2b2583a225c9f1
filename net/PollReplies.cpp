/*
 * Answer puts a poll through three tests in turn: the sender's address, the budget of the current
 * window, and the time since that poller's last answer. Only a yes enters the table and counts
 * against the budget.
 */
#include "net/PollReplies.h"

#include <algorithm>

namespace net {

bool PollReplies::Answer(std::uint32_t poller, Clock::time_point now) {
  const bool multicast = (poller >> 28) == 0xE;
  if (poller == 0 || poller == 0xFFFFFFFF || multicast) return false;

  // A window opens with the first valid poll after the last one ran out, not on a fixed beat.
  if (used_ == 0 || now - windowStart_ >= Interval) {
    windowStart_ = now;
    inWindow_ = 0;
  }
  if (inWindow_ == Burst) return false;

  const auto begin = answered_.begin();
  const auto end = begin + static_cast<std::ptrdiff_t>(used_);
  auto it = std::find_if(begin, end, [poller](const Answered& a) { return a.Poller == poller; });
  if (it != end && now - it->At < Interval) return false;
  if (it == end) {
    // A new poller takes a free place, or the one answered longest ago.
    it = used_ < Pollers ? begin + static_cast<std::ptrdiff_t>(used_++)
                         : std::min_element(begin, end, [](const Answered& a, const Answered& b) {
                             return a.At < b.At;
                           });
  }
  *it = {poller, now};
  ++inWindow_;
  return true;
}

}  // namespace net
