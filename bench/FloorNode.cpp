// The floors of a node that takes an unchanged sACN stream: each hears universe 1's group on the
// loopback interface, compares each frame with the last, and has nothing to write. Without
// options it blocks in recvmsg; with --epoll it waits as the node does, with epoll on three
// descriptors (the group's socket, the Art-Net port's and an eventfd), and reads what is ready.
#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <array>
#include <cstring>
#include <string_view>

#include "bench/GroupSocket.h"

namespace {

std::array<unsigned char, 1144> datagram{}, last{};
std::size_t changed = 0;

void Take(int s) {
  iovec data{datagram.data(), datagram.size()};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  const ssize_t n = ::recvmsg(s, &message, MSG_DONTWAIT);
  if (n < 126) return;
  // The slots after the start code; the sequence number changes in every frame.
  if (std::memcmp(datagram.data() + 126, last.data() + 126, static_cast<std::size_t>(n) - 126))
    ++changed;
  std::memcpy(last.data(), datagram.data(), static_cast<std::size_t>(n));
}

int ArtNetPort() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(6454);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return -1;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const bool epoll = argc > 1 && std::string_view(argv[1]) == "--epoll";
  const int s = HearUniverseOne(0);
  if (s < 0) return 1;
  if (!epoll) {
    for (;;) {
      iovec data{datagram.data(), datagram.size()};
      msghdr message{};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      const ssize_t n = ::recvmsg(s, &message, 0);
      if (n < 126) continue;
      if (std::memcmp(datagram.data() + 126, last.data() + 126, static_cast<std::size_t>(n) - 126))
        ++changed;
      std::memcpy(last.data(), datagram.data(), static_cast<std::size_t>(n));
    }
  }
  const int loop = ::epoll_create1(EPOLL_CLOEXEC);
  const int fds[] = {s, ArtNetPort(), ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  for (const int fd : fds) {
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = fd;
    if (fd < 0 || ::epoll_ctl(loop, EPOLL_CTL_ADD, fd, &watch) != 0) return 1;
  }
  for (;;) {
    std::array<epoll_event, 8> ready{};
    const int count = ::epoll_wait(loop, ready.data(), static_cast<int>(ready.size()), -1);
    for (int i = 0; i < count; ++i) {
      if (ready[static_cast<std::size_t>(i)].data.fd == s) Take(s);
    }
  }
}
