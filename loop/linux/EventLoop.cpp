/*
 * Runs callbacks on one thread as epoll reports their descriptors ready. A Watch enters itself in
 * a table indexed by descriptor, and Dispatch looks the callback up there. Post hands in calls
 * under a mutex and wakes the loop through an eventfd, which is itself watched like any other
 * descriptor. A loop must be made on a thread before OfThisThread is used there.
 */
#include "loop/linux/EventLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace net {
namespace {

thread_local EventLoop* current = nullptr;

}  // namespace

EventLoop::EventLoop()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      outer_(std::exchange(current, this)) {
  // Without them there is no loop at all, and nothing the program could do instead.
  if (epoll_ < 0 || wake_ < 0) std::abort();
  posted_ = WatchReadable(wake_, [this] { RunPosted(); });
}

EventLoop::~EventLoop() {
  // This watch takes itself out of epoll_ and watches_, so it goes while both still exist.
  posted_.reset();
  ::close(wake_);
  ::close(epoll_);
  // Nested loops must end in reverse order, on the thread that made them.
  current = outer_;
}

EventLoop& EventLoop::OfThisThread() {
  if (current == nullptr) std::abort();  // a program error: no loop was made first
  return *current;
}

EventLoop::Watch::Watch(EventLoop& loop, int fd, std::function<void()> ready, std::uint32_t events)
    : loop_(loop), fd_(fd), ready_(std::move(ready)) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  // epoll refuses a descriptor it already holds, so a second watch on the same one aborts.
  if (::epoll_ctl(loop_.epoll_, EPOLL_CTL_ADD, fd, &event) != 0) std::abort();
  if (loop_.watches_.size() <= static_cast<std::size_t>(fd))
    loop_.watches_.resize(static_cast<std::size_t>(fd) + 1, nullptr);
  loop_.watches_[static_cast<std::size_t>(fd)] = this;
}

EventLoop::Watch::~Watch() {
  // A descriptor closed before its watch may already be another's, watched anew: that one stays.
  if (loop_.watches_[static_cast<std::size_t>(fd_)] != this) return;
  ::epoll_ctl(loop_.epoll_, EPOLL_CTL_DEL, fd_, nullptr);
  loop_.watches_[static_cast<std::size_t>(fd_)] = nullptr;
}

std::unique_ptr<EventLoop::Watch> EventLoop::WatchReadable(int fd, std::function<void()> ready) {
  // Level-triggered: `ready` is called again for as long as unread data remains.
  return std::unique_ptr<Watch>(new Watch(*this, fd, std::move(ready), EPOLLIN));
}

std::unique_ptr<EventLoop::Watch> EventLoop::WatchArrivals(int fd, std::function<void()> ready) {
  // Edge-triggered: data left unread causes no further call by itself, so `ready` should read
  // until EAGAIN.
  return std::unique_ptr<Watch>(
      new Watch(*this, fd, std::move(ready), EPOLLIN | EPOLLRDHUP | EPOLLET));
}

std::unique_ptr<EventLoop::Watch> EventLoop::WatchChanges(int fd, std::function<void()> ready) {
  return std::unique_ptr<Watch>(
      new Watch(*this, fd, std::move(ready), EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET));
}

void EventLoop::Post(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  const std::uint64_t one = 1;
  (void)::write(wake_, &one, sizeof one);  // EAGAIN only when already woken
}

void EventLoop::RunPosted() {
  // The counter is cleared before the calls are taken. The other way round, a Post in between
  // would have its wake swallowed and its call left waiting.
  std::uint64_t count;
  (void)::read(wake_, &count, sizeof count);
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that they run without the lock, and a call may itself Post.
    calls.swap(calls_);
  }
  // Those posted meanwhile wake the loop again, after what is ready now.
  for (auto& call : calls)
    call();
}

void EventLoop::Dispatch(int timeoutMs) {
  std::array<epoll_event, 16> events;
  // A failed wait, as when a signal interrupts it, gives -1 and the loop below does nothing.
  const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeoutMs);
  for (int i = 0; i < n; ++i) {
    const auto fd = static_cast<std::size_t>(events[static_cast<std::size_t>(i)].data.fd);
    // Looked up for each event, since an earlier callback of the batch may have removed this
    // watch.
    Watch* watch = fd < watches_.size() ? watches_[fd] : nullptr;
    if (watch != nullptr) watch->ready_();
  }
}

void EventLoop::DispatchReady() {
  Dispatch(0);
}

int EventLoop::Run() {
  quit_ = false;
  while (!quit_)
    Dispatch(-1);
  return status_;
}

// Run sees this once the current batch is done. It does not wake a waiting loop.
void EventLoop::Quit(int status) {
  status_ = status;
  quit_ = true;
}

}  // namespace net
