/*
 * Turns text into IPv4 addresses and back, and finds the interface that a text or a datagram's
 * target belongs to. ParseIpv4 decides whether a text is an address; FindInterface and CanName
 * treat it as a name only when it is not. Nothing is kept between calls: each lookup goes through
 * the list that Ipv4Interfaces() returns then.
 */
#include "loop/Ipv4Interfaces.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace net {

std::optional<std::uint32_t> ParseIpv4(const std::string& text) {
  std::uint32_t address = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at == end || *at++ != '.')) return std::nullopt;
    unsigned value = 0;
    const auto [next, error] = std::from_chars(at, end, value);
    // "0" passes but "01" does not, and "256" or an empty part ends the parse.
    if (error != std::errc() || next - at > 3 || value > 255 || (*at == '0' && next - at > 1))
      return std::nullopt;
    address = address << 8 | value;
    at = next;
  }
  if (at != end) return std::nullopt;
  return address;
}

std::optional<Ipv4Interface> FindInterface(const std::string& text) {
  const std::optional<std::uint32_t> address = ParseIpv4(text);
  for (const Ipv4Interface& i : Ipv4Interfaces()) {
    if (address ? i.Address == *address : i.Name == text) return i;
  }
  // The loopback interface answers every address of 127/8, not only the one it lists.
  if (address && (*address >> 24) == 127) return LoopbackInterface(*address);
  return std::nullopt;
}

bool CanName(const std::string& text) {
  if (ParseIpv4(text)) return true;
  const bool numeric = text.find_first_not_of("0123456789.") == std::string::npos;
  return !numeric && !text.empty() && text.size() <= 15 && text != "." && text != ".." &&
         std::none_of(text.begin(), text.end(), [](char c) {
           return c == '/' || c == ':' || std::isspace(static_cast<unsigned char>(c)) != 0;
         });
}

std::uint32_t LocalAddress(std::uint32_t to, unsigned index) {
  // Loopback answers all of 127/8; any other address of this host is listed.
  const std::vector<Ipv4Interface> interfaces = Ipv4Interfaces();
  if ((to >> 24) == 127 || std::any_of(interfaces.begin(), interfaces.end(),
                                       [to](const Ipv4Interface& i) { return i.Address == to; }))
    return to;
  const auto on = std::find_if(interfaces.begin(), interfaces.end(),
                               [index](const Ipv4Interface& i) { return i.Index == index; });
  return on != interfaces.end() ? on->Address : to;
}

std::string Ipv4Text(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace net
