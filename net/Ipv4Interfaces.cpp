/*
 * Lists the IPv4 addresses of the interfaces that are up, and picks one from a text that is either
 * a dotted address or an interface name. Addresses stay in host byte order, so the shifts here
 * take the first octet from the top bits.
 */
#include "net/Ipv4Interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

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
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0)
      continue;
    Ipv4Interface entry{i->ifa_name, HostOrder(i->ifa_addr), std::nullopt,
                        ::if_nametoindex(i->ifa_name)};
    // The broadcast field shares its storage with a point-to-point peer's address, so the flag
    // decides whether it may be read as one.
    if ((i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr != nullptr)
      entry.Broadcast = HostOrder(i->ifa_broadaddr);
    found.push_back(entry);
  }
  ::freeifaddrs(list);
  return found;
}

std::optional<Ipv4Interface> FindInterface(const std::string& text) {
  in_addr parsed{};
  const bool isAddress = ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
  const std::uint32_t address = ntohl(parsed.s_addr);
  for (const Ipv4Interface& i : Ipv4Interfaces()) {
    // A name with several addresses yields the first one listed.
    if (isAddress ? i.Address == address : i.Name == text) return i;
  }
  // Linux answers every address of 127/8 on the loopback interface, not only the one it lists.
  if (isAddress && (address >> 24) == 127) {
    return Ipv4Interface{"lo", address, std::nullopt, ::if_nametoindex("lo")};
  }
  return std::nullopt;
}

std::string Ipv4Text(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace net
