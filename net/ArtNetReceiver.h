#pragma once

#include <memory>
#include <optional>
#include <string>

#include "net/Ipv4Interfaces.h"
#include "net/PollReplies.h"
#include "net/UniverseReceiver.h"

namespace net {

// Receives one Port-Address of Art-Net on UDP port 6454: ArtDmx, broadcast or unicast, with or
// without discovery, and answers ArtPoll with one DMX output port. It merges two sources, as the
// Art-Net standard has a node do, and drops one silent for 10 s.
class ArtNetReceiver final : public UniverseReceiver {
 public:
  static constexpr std::size_t MaxSources = 2;

  // Null, with the reason in `error`, when the port cannot be had.
  static std::unique_ptr<ArtNetReceiver> Listen(int portAddress,
                                                const std::optional<Ipv4Interface>& bind,
                                                std::string& error);

 private:
  ArtNetReceiver(int portAddress, const std::optional<Ipv4Interface>& bind);
  void Receive(UdpSocket& socket, const Datagram& datagram) override;

  int portAddress_;
  std::optional<Ipv4Interface> bind_;
  PollReplies replies_;
};

}  // namespace net
