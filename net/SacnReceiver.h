#pragma once

#include <memory>
#include <optional>
#include <string>

#include "net/Ipv4Interfaces.h"
#include "net/UniverseReceiver.h"

namespace net {

// Receives one universe of sACN (ANSI E1.31): multicast to the universe's group and unicast, on UDP
// port 5568. Up to MaxSources sources; one silent for 2.5 s is lost (E1.31 clause 6.7.1).
class SacnReceiver final : public UniverseReceiver {
 public:
  static constexpr std::size_t MaxSources = SourceMerger::MaxSources;

  // Null, with the reason in `error`, when the port cannot be had.
  static std::unique_ptr<SacnReceiver> Listen(int universe,
                                              const std::optional<Ipv4Interface>& bind,
                                              std::string& error);

 private:
  explicit SacnReceiver(int universe);
  void Receive(UdpSocket& socket, const Datagram& datagram) override;

  int universe_;
};

}  // namespace net
