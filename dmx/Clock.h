#pragma once

#include <chrono>

namespace dmx {

// The time that sources are heard, lost and limited by: it never steps.
using Clock = std::chrono::steady_clock;

}  // namespace dmx
