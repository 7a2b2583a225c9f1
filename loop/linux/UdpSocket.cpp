#include "loop/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "loop/linux/EventLoop.h"

namespace net {
namespace {

sockaddr_in Endpoint(std::uint32_t address, std::uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_addr.s_addr = htonl(address);
  endpoint.sin_port = htons(port);
  return endpoint;
}

// Larger than any packet that the receivers take; a longer datagram is cut and dropped.
constexpr std::size_t BufferSize = 1500;

}  // namespace

struct UdpSocket::Native {
  explicit Native(int descriptor) : fd(descriptor) {}
  ~Native() {
    watch.reset();
    ::close(fd);
  }
  int fd;
  std::unique_ptr<EventLoop::Watch> watch;

  // What one read takes in: fixed, so nothing that arrives makes it grow.
  static constexpr std::size_t BatchSize = 16;
  struct Batch {
    std::array<std::array<std::uint8_t, BufferSize>, BatchSize> buffers;
    alignas(
        cmsghdr) std::array<std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>, BatchSize> control;
    std::array<sockaddr_in, BatchSize> from;
    std::array<iovec, BatchSize> vectors;
    std::array<mmsghdr, BatchSize> messages;
  } batch{};
};

std::unique_ptr<UdpSocket> UdpSocket::Bind(std::uint32_t address, std::uint16_t port,
                                           std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  const int on = 1;
  // Only the groups that this socket joined: a receiver spreads its groups over several sockets
  // bound alike, and each datagram should arrive once (ip(7): by default every socket bound to the
  // port hears every group that any socket joined). Where the option is unknown (qemu-user passes
  // it on to no kernel), a frame heard twice is a repeat of its sequence number, which the merge
  // drops.
  const int off = 0;
  const sockaddr_in endpoint = Endpoint(address, port);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
      (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0 &&
       errno != ENOPROTOOPT) ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // Capped at net.core.rmem_max without a word; what it gives is enough.
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
  return std::unique_ptr<UdpSocket>(new UdpSocket(std::make_unique<Native>(fd)));
}

UdpSocket::UdpSocket(std::unique_ptr<Native> native) : native_(std::move(native)) {
  native_->watch = EventLoop::OfThisThread().WatchReadable(native_->fd, [this] { Receive(); });
}

UdpSocket::~UdpSocket() = default;

namespace {

// The interface named by its address (ip(7)'s struct ip_mreq), which the kernel reads as it reads
// an index, and which user-mode emulators pass on whole: qemu-user drops the index of a 64-bit
// program's struct ip_mreqn.
int Membership(int fd, int option, std::uint32_t group, const Ipv4Interface& on) {
  ip_mreq request{};
  request.imr_multiaddr.s_addr = htonl(group);
  request.imr_interface.s_addr = htonl(on.Address);
  return ::setsockopt(fd, IPPROTO_IP, option, &request, sizeof request);
}

}  // namespace

UdpSocket::JoinResult UdpSocket::Join(std::uint32_t group, const Ipv4Interface& on,
                                      std::string& error) {
  // A second address on the same interface finds the group joined already.
  if (Membership(native_->fd, IP_ADD_MEMBERSHIP, group, on) == 0 || errno == EADDRINUSE)
    return JoinResult::Joined;
  if (errno == ENOBUFS) return JoinResult::Full;
  error = std::strerror(errno);
  return JoinResult::Refused;
}

void UdpSocket::Leave(std::uint32_t group, const Ipv4Interface& on) {
  Membership(native_->fd, IP_DROP_MEMBERSHIP, group, on);
}

void UdpSocket::SendTo(std::span<const std::uint8_t> data, std::uint32_t address,
                       std::uint16_t port) {
  const sockaddr_in endpoint = Endpoint(address, port);
  // A reply that cannot go out is lost, as UDP may lose it anyway.
  (void)::sendto(native_->fd, data.data(), data.size(), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint);
}

void UdpSocket::Receive() {
  // What waits, in one call: a frame at a time is one datagram read, and no read finds nothing
  // unless a whole batch came. A few batches at most, then the notifier comes back while more
  // waits, and the window gets its turn.
  Native::Batch& b = native_->batch;
  for (int batch = 0; batch < 4; ++batch) {
    for (std::size_t i = 0; i < Native::BatchSize; ++i) {
      b.vectors[i] = {b.buffers[i].data(), b.buffers[i].size()};
      b.messages[i].msg_hdr = {};
      b.messages[i].msg_hdr.msg_name = &b.from[i];
      b.messages[i].msg_hdr.msg_namelen = sizeof b.from[i];
      b.messages[i].msg_hdr.msg_iov = &b.vectors[i];
      b.messages[i].msg_hdr.msg_iovlen = 1;
      b.messages[i].msg_hdr.msg_control = b.control[i].data();
      b.messages[i].msg_hdr.msg_controllen = b.control[i].size();
    }
    const int n = ::recvmmsg(native_->fd, b.messages.data(), Native::BatchSize, 0, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: all read
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      msghdr& message = b.messages[i].msg_hdr;
      const sockaddr_in& from = b.from[i];
      if ((message.msg_flags & MSG_TRUNC) != 0 || from.sin_family != AF_INET) continue;
      Datagram datagram{{b.buffers[i].data(), b.messages[i].msg_len},
                        ntohl(from.sin_addr.s_addr),
                        ntohs(from.sin_port),
                        0};
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          datagram.To = ntohl(info.ipi_addr.s_addr);
          datagram.Interface = static_cast<unsigned>(info.ipi_ifindex);
        }
      }
      if (OnDatagram) OnDatagram(datagram);
    }
    if (static_cast<std::size_t>(n) < Native::BatchSize) return;
  }
}

}  // namespace net
