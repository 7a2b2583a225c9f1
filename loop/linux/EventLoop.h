#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace net {

// The thread's event loop on Linux, over one epoll descriptor: descriptors that become readable,
// and calls posted to run after what waits. It sleeps in epoll_wait until one of them is due: no
// tick while idle. Timers are timerfds watched like any descriptor (net::Timer).
//
// The headless node runs it itself (Run). The window runs Qt's loop, which watches Fd() and lets
// this loop dispatch what is ready (DispatchReady), so that both run the same sockets, timers and
// device watches.
class EventLoop {
 public:
  // The loop of the thread that makes it, until it is destroyed.
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The loop of this thread; the program makes one before anything watches a descriptor.
  static EventLoop& OfThisThread();

  // Calls `ready` on the loop whenever `fd` is readable, until the watch is destroyed.
  class Watch {
   public:
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    friend class EventLoop;
    Watch(EventLoop& loop, int fd, std::function<void()> ready, std::uint32_t events);
    EventLoop& loop_;
    int fd_;
    std::function<void()> ready_;
  };
  std::unique_ptr<Watch> WatchReadable(int fd, std::function<void()> ready);
  // Calls `ready` each time something new arrives on socket `fd`, data or its peer's close, but
  // not again while what arrived stays unread: for a reader that only peeks.
  std::unique_ptr<Watch> WatchArrivals(int fd, std::function<void()> ready);
  // Calls `ready` each time socket `fd` changes: something arrives, it closes, or it takes more
  // again after it was full. For a reader and writer that goes on until each call would block.
  std::unique_ptr<Watch> WatchChanges(int fd, std::function<void()> ready);

  // Runs `call` on the loop after what is ready now; from any thread.
  void Post(std::function<void()> call);

  // Dispatches until Quit; returns Quit's status.
  int Run();
  void Quit(int status);

  // Readable while anything is ready: for another loop to watch.
  int Fd() const { return epoll_; }
  // Dispatches what is ready now, without waiting.
  void DispatchReady();

 private:
  void Dispatch(int timeoutMs);
  void RunPosted();

  int epoll_;
  int wake_;                     // an eventfd: posted calls wait
  std::vector<Watch*> watches_;  // by descriptor: a watch gone while its event waits is skipped
  std::unique_ptr<Watch> posted_;
  std::mutex mutex_;
  std::vector<std::function<void()>> calls_;
  bool quit_ = false;
  int status_ = 0;
  EventLoop* outer_;  // the thread's loop before this one, if any
};

}  // namespace net
