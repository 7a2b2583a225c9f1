#include "protocol/PollReplies.h"

#include <algorithm>

namespace net {

bool PollReplies::Answer(std::uint32_t poller, Clock::time_point now, std::size_t datagrams) {
  const bool multicast = (poller >> 28) == 0xE;
  if (poller == 0 || poller == 0xFFFFFFFF || multicast) return false;
  if (datagrams == 0 || datagrams > Burst) return false;
  const auto recent = [&](const std::optional<Clock::time_point>& at) {
    return at && now - *at < Interval;
  };

  auto it = std::find_if(answered_.begin(), answered_.end(),
                         [&](const Answered& a) { return a.At && a.Poller == poller; });
  if (it != answered_.end() && recent(it->At)) return false;
  // Sliding, not a window that starts afresh: a storm at a window's edge would get two bursts.
  if (recent(sent_[(oldest_ + datagrams - 1) % Burst])) return false;
  // Fewer than Burst pollers were answered within the interval, so one place is free of them.
  if (it == answered_.end())
    it = std::find_if(answered_.begin(), answered_.end(),
                      [&](const Answered& a) { return !recent(a.At); });
  *it = {poller, now};
  for (std::size_t i = 0; i < datagrams; ++i) {
    sent_[oldest_] = now;
    oldest_ = (oldest_ + 1) % Burst;
  }
  return true;
}

}  // namespace net
