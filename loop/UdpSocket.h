#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "loop/Ipv4Interfaces.h"

namespace net {

// One datagram as it arrived; addresses in host order.
struct Datagram {
  std::span<const std::uint8_t> Data;
  std::uint32_t From = 0;
  std::uint16_t FromPort = 0;
  std::uint32_t To = 0;    // where it was sent: a local address, a broadcast address or a group
  unsigned Interface = 0;  // the index of the interface it arrived on
};

// Every local address (INADDR_ANY).
inline constexpr std::uint32_t AnyAddress = 0;
// The receive buffer a socket asks for: a burst of full frames at line rate is 4 MiB in under a
// tenth of a second, while the default holds a few hundred. The system may give less.
inline constexpr int ReceiveBufferBytes = 4 << 20;

// A UDP socket whose datagrams are delivered on the event loop. It reads into one fixed buffer,
// so nothing that arrives makes it grow.
class UdpSocket {
 public:
  // Binds `address`:`port` with SO_REUSEADDR, so that lighting software on the same machine can
  // hold the port too. Null, with the reason in `error`, when the port cannot be had.
  // Where a socket hears the multicast of a group it joined, or the broadcast of its subnet, on
  // one interface: Linux delivers them to a socket bound to that group or broadcast address,
  // Windows to a socket bound to the interface's own address, and neither binds the other way.
#ifdef _WIN32
  static constexpr bool HearsGroupsAtItsAddress = true;
#else
  static constexpr bool HearsGroupsAtItsAddress = false;
#endif

  static std::unique_ptr<UdpSocket> Bind(std::uint32_t address, std::uint16_t port,
                                         std::string& error);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  enum class JoinResult {
    Joined,
    Full,     // this socket has as many groups as the system lets one socket join (on Linux
              // net.ipv4.igmp_max_memberships, 20 unless set): another socket may join it
    Refused,  // with the reason in `error`
  };
  // Joins a multicast group on that interface.
  JoinResult Join(std::uint32_t group, const Ipv4Interface& on, std::string& error);
  // Leaves it there. An interface that went away took its memberships with it.
  void Leave(std::uint32_t group, const Ipv4Interface& on);
  void SendTo(std::span<const std::uint8_t> data, std::uint32_t address, std::uint16_t port);

  std::function<void(const Datagram&)> OnDatagram;

 private:
  struct Native;  // the system's socket, and what tells the event loop of its datagrams
  explicit UdpSocket(std::unique_ptr<Native> native);
  void Receive();

  std::unique_ptr<Native> native_;
};

}  // namespace net
