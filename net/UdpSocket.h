#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class QSocketNotifier;

namespace net {

// One datagram as it arrived; addresses in host order.
struct Datagram {
  std::span<const std::uint8_t> Data;
  std::uint32_t From = 0;
  std::uint16_t FromPort = 0;
  std::uint32_t To = 0;  // the local address it was sent to, or the group
};

// A UDP socket whose datagrams are delivered on the Qt event loop. It reads into one fixed buffer,
// so nothing that arrives makes it grow.
class UdpSocket {
 public:
  // Binds `address`:`port` with SO_REUSEADDR, so that lighting software on the same machine can
  // hold the port too. Null, with the reason in `error`, when the port cannot be had.
  static std::unique_ptr<UdpSocket> Bind(std::uint32_t address, std::uint16_t port,
                                         std::string& error);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Joins a multicast group on the interface of that index.
  bool Join(std::uint32_t group, unsigned interfaceIndex);
  void SendTo(std::span<const std::uint8_t> data, std::uint32_t address, std::uint16_t port);

  std::function<void(const Datagram&)> OnDatagram;

 private:
  explicit UdpSocket(int fd);
  void Receive();

  int fd_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace net
