// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <string>
#include <vector>

#include "loop/Ipv4Interfaces.h"
#include "platform/windows/Win32.h"

namespace net {
namespace {

// The adapters with their IPv4 addresses; the list grows until it fits.
std::vector<unsigned char> Adapters() {
  // In and out: on ERROR_BUFFER_OVERFLOW the call writes the size it needs here, and the next pass
  // resizes to it. The list can grow between two calls, hence more than one retry.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  for (int attempt = 0; attempt < 3; ++attempt) {
    buffer.resize(size);
    const ULONG result = GetAdaptersAddresses(
        AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (result == ERROR_SUCCESS) return buffer;
    if (result != ERROR_BUFFER_OVERFLOW) break;
  }
  // Empty stands for any failure, and the callers test for it before they read a first adapter.
  return {};
}

}  // namespace

std::vector<Ipv4Interface> Ipv4Interfaces() {
  std::vector<Ipv4Interface> found;
  // The adapters, their names and addresses are linked by pointers into this buffer, so it has to
  // outlive the walk.
  std::vector<unsigned char> buffer = Adapters();
  if (buffer.empty()) return found;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr;
       a = a->Next) {
    if (a->OperStatus != IfOperStatusUp) continue;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      if (u->Address.lpSockaddr->sa_family != AF_INET) continue;
      const std::uint32_t address =
          ntohl(reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr.s_addr);
      // Windows names an interface by the name that its settings show ("Ethernet").
      Ipv4Interface entry{platform::windows::Narrow(a->FriendlyName), address, std::nullopt,
                          a->IfIndex};
      // A /31 or /32 has no broadcast address; the test also keeps the shift below 32, where it
      // would be undefined.
      if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && u->OnLinkPrefixLength < 31) {
        const std::uint32_t host = 0xFFFFFFFFu >> u->OnLinkPrefixLength;
        entry.Broadcast = address | host;
      }
      found.push_back(entry);
    }
  }
  return found;
}

Ipv4Interface LoopbackInterface(std::uint32_t address) {
  // The fallback when the adapters cannot be read or none is a loopback.
  Ipv4Interface loopback{"Loopback", address, std::nullopt, 1};
  std::vector<unsigned char> buffer = Adapters();
  if (buffer.empty()) return loopback;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr;
       a = a->Next) {
    if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
      return {platform::windows::Narrow(a->FriendlyName), address, std::nullopt, a->IfIndex};
  }
  return loopback;
}

}  // namespace net
