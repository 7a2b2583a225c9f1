#pragma once

// What the floors share: a socket that hears sACN universe 1's group on the loopback interface,
// as the program does where the benchmarks send it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The socket, with `flags` for socket(2); -1 when it cannot be had.
inline int HearUniverseOne(int flags) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | flags, 0);
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(5568);
  ip_mreqn group{};
  group.imr_multiaddr.s_addr = htonl(0xEFFF0001);
  group.imr_address.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}
