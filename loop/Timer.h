#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace net {

// A single-shot timer on the event loop: it wakes nothing until it is started.
class Timer {
 public:
  explicit Timer(std::function<void()> expired);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Expires once, after `wait`; a start while it runs starts it again.
  void Start(std::chrono::milliseconds wait);
  void Stop();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace net
