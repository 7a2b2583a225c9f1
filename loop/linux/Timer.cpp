#include "loop/Timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "loop/linux/EventLoop.h"

namespace net {

// A timerfd on the thread's loop: the kernel wakes the loop when it expires, and not before.
struct Timer::Native {
  int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  std::unique_ptr<EventLoop::Watch> watch;
  ~Native() {
    watch.reset();
    ::close(fd);
  }
};

Timer::Timer(std::function<void()> expired) : native_(std::make_unique<Native>()) {
  if (native_->fd < 0) std::abort();  // out of descriptors: nothing to time with
  native_->watch = EventLoop::OfThisThread().WatchReadable(
      native_->fd, [fd = native_->fd, expired = std::move(expired)] {
        std::uint64_t expirations;
        // Nothing to read when a Stop or Start came after the expiry woke the loop.
        if (::read(fd, &expirations, sizeof expirations) == sizeof expirations) expired();
      });
}

Timer::~Timer() = default;

void Timer::Start(std::chrono::milliseconds wait) {
  itimerspec when{};
  const auto ms = std::max<std::chrono::milliseconds::rep>(wait.count(), 1);  // 0 would disarm
  when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  when.it_value.tv_nsec = static_cast<long>(ms % 1000 * 1000000);
  ::timerfd_settime(native_->fd, 0, &when, nullptr);
}

void Timer::Stop() {
  const itimerspec never{};
  ::timerfd_settime(native_->fd, 0, &never, nullptr);
}

}  // namespace net
