// The floor of a node that takes an unchanged sACN stream: it hears universe 1's group on the
// loopback interface, compares each frame with the last, and has nothing to write.
#include <array>
#include <cstring>

#include "bench/GroupSocket.h"

int main() {
  const int s = HearUniverseOne(0);
  if (s < 0) return 1;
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
