#pragma once

#include <functional>
#include <string>

#include "loop/Timer.h"
#include "node/LineLimit.h"

// Lines about sources, limited (LineLimit) so that a flood of new sources keeps the other
// lines readable; how many were left out is said once the limit allows. The node and the window
// say them alike.
class SourceLines {
 public:
  explicit SourceLines(std::function<void(const std::string& line)> say);
  void Say(const std::string& line);

 private:
  std::function<void(const std::string& line)> say_;
  LineLimit limit_;
  bool telling_ = false;
  net::Timer tellLeftOut_;
};

// A source as a title names it: its name in quotes, as "'Console A'", else its address.
std::string ShortSourceName(const std::string& source);
