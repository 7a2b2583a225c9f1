#include "loop/InterfaceWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "loop/linux/EventLoop.h"

namespace net {

// rtnetlink(7): the kernel multicasts address and link changes to the groups a socket binds.
struct InterfaceWatch::Native {
  ~Native() {
    watch.reset();
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  std::unique_ptr<EventLoop::Watch> watch;
};

InterfaceWatch::InterfaceWatch(std::function<void()> changed)
    : native_(std::make_unique<Native>()) {
  native_->fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (native_->fd < 0) return;
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
  if (::bind(native_->fd, reinterpret_cast<const sockaddr*>(&groups), sizeof groups) != 0) {
    ::close(native_->fd);
    native_->fd = -1;
    return;
  }
  native_->watch = EventLoop::OfThisThread().WatchReadable(
      native_->fd, [fd = native_->fd, changed = std::move(changed)] {
        // What changed is read anew from the system, so the messages are only drained; an
        // overrun (ENOBUFS) is a change too.
        std::array<char, 8192> buffer;
        while (::recv(fd, buffer.data(), buffer.size(), 0) > 0 || errno == ENOBUFS ||
               errno == EINTR) {
        }
        changed();
      });
}

InterfaceWatch::~InterfaceWatch() = default;

}  // namespace net
