// The floor of a node that takes an unchanged sACN stream: it hears universe 1's group on the
// loopback interface, compares each frame with the last, and has nothing to write.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>

int main() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(5568);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return 1;
  ip_mreqn group{};
  group.imr_multiaddr.s_addr = htonl(0xEFFF0001);
  group.imr_address.s_addr = htonl(INADDR_LOOPBACK);
  if (::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) return 1;
  std::array<unsigned char, 1144> datagram{}, last{};
  std::size_t changed = 0;
  for (;;) {
    iovec data{datagram.data(), datagram.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(s, &message, 0);
    if (n < 126) continue;
    // The slots after the start code; the sequence number changes in every frame.
    if (std::memcmp(datagram.data() + 126, last.data() + 126, static_cast<std::size_t>(n) - 126))
      ++changed;
    std::memcpy(last.data(), datagram.data(), static_cast<std::size_t>(n));
  }
}
