/*
 * Take counts lines in a window that opens with the first call after the last one ended; refusals
 * add up until TakeLeftOut.
 */
#include "node/LineLimit.h"

#include <utility>

bool LineLimit::Take(Clock::time_point now) {
  if (written_ == 0 || now - start_ >= Period) {
    start_ = now;
    written_ = 0;
  }
  if (written_ < Lines) {
    ++written_;
    return true;
  }
  ++leftOut_;
  return false;
}

std::optional<dmx::Clock::time_point> LineLimit::TellAt() const {
  if (leftOut_ == 0) return std::nullopt;
  return start_ + Period;
}

std::size_t LineLimit::TakeLeftOut() {
  return std::exchange(leftOut_, 0);
}
