/*
 * Says lines about sources at once while the limit allows; the first one refused starts a timer,
 * whose single summary stands for those left out, and a helper shortens a source's description for
 * a title.
 */
#include "node/SourceLines.h"

#include <chrono>
#include <utility>

SourceLines::SourceLines(std::function<void(const std::string& line)> say)
    : say_(std::move(say)), tellLeftOut_([this] {
        telling_ = false;
        say_(std::to_string(limit_.TakeLeftOut()) + " more lines about sources left out.");
      }) {}

void SourceLines::Say(const std::string& line) {
  const auto now = dmx::Clock::now();
  if (limit_.Take(now)) {
    say_(line);
  } else if (!std::exchange(telling_, true)) {
    tellLeftOut_.Start(std::chrono::ceil<std::chrono::milliseconds>(*limit_.TellAt() - now));
  }
}

std::string ShortSourceName(const std::string& source) {
  // "sACN source 'Console A' at 192.0.2.1", "Art-Net source at 192.0.2.7"
  const std::size_t open = source.find('\'');
  // Searched from the end, so an apostrophe inside the name does not end it early.
  const std::size_t close = source.rfind("' at ");
  if (open != std::string::npos && close != std::string::npos && close > open)
    return source.substr(open, close - open + 1);
  const std::size_t at = source.rfind(" at ");
  return at == std::string::npos ? source : source.substr(at + 4);
}
