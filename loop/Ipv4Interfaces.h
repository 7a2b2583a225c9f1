#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {

// A local IPv4 address and where it lives; addresses in host order.
struct Ipv4Interface {
  std::string Name;
  std::uint32_t Address = 0;
  std::optional<std::uint32_t> Broadcast;
  unsigned Index = 0;  // the interface's index, which multicast joins name
};

// The system's IPv4 addresses on interfaces that are up.
std::vector<Ipv4Interface> Ipv4Interfaces();

// The loopback interface, at one of the addresses of 127/8.
Ipv4Interface LoopbackInterface(std::uint32_t address);

// `text` as a local address ("127.0.0.2") or an interface name ("eth0"); none when neither.
std::optional<Ipv4Interface> FindInterface(const std::string& text);

// Whether `text` can name an interface or an address that may come later: an IPv4 address, or a
// name that an interface can have (up to 15 bytes, no "/" or white space, not "." or "..") that
// does not look like a mistyped address.
bool CanName(const std::string& text);

// The address of this host that a datagram sent to `to` on interface `index` reached: `to` itself
// when it was unicast, and the interface's own address when it was a broadcast or a group.
std::uint32_t LocalAddress(std::uint32_t to, unsigned index);

std::string Ipv4Text(std::uint32_t address);
// A dotted quad of four decimal numbers up to 255, without leading zeros; host order.
std::optional<std::uint32_t> ParseIpv4(const std::string& text);

}  // namespace net
