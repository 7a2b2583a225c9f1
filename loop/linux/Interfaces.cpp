/*
 * Turns the list from getifaddrs into one entry per IPv4 address of each interface that is up, and
 * builds a loopback entry around the caller's address. Addresses are held in host byte order.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "loop/Ipv4Interfaces.h"

namespace net {
namespace {

std::uint32_t HostOrder(const sockaddr* address) {
  return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

}  // namespace

std::vector<Ipv4Interface> Ipv4Interfaces() {
  std::vector<Ipv4Interface> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test comes before the family is
    // read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0)
      continue;
    Ipv4Interface entry{i->ifa_name, HostOrder(i->ifa_addr), std::nullopt,
                        ::if_nametoindex(i->ifa_name)};
    if ((i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr != nullptr)
      entry.Broadcast = HostOrder(i->ifa_broadaddr);
    found.push_back(entry);
  }
  ::freeifaddrs(list);
  return found;
}

Ipv4Interface LoopbackInterface(std::uint32_t address) {
  return {"lo", address, std::nullopt, ::if_nametoindex("lo")};
}

}  // namespace net
