#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loop/Ipv4Interfaces.h"
#include "protocol/ArtNetPacket.h"
#include "protocol/PollReplies.h"
#include "receiver/UniverseReceiver.h"

namespace net {

// Receives Port-Addresses of Art-Net on UDP port 6454 through one socket: ArtDmx, broadcast or
// unicast, with or without discovery, and answers ArtPoll with a DMX output port for each. It
// merges two sources a Port-Address, as the Art-Net standard has a node do, and drops one silent
// for 10 s.
class ArtNetReceiver final : public UniverseReceiver {
 public:
  static constexpr std::size_t MaxSources = 2;

  // What the answers to polls say of the node: whether a browser configures it, and what the
  // outputs of a Port-Address do once the network is lost; merging is the receiver's own.
  bool Browser = false;
  std::function<ArtPollReplyStatus::Failsafe(int portAddress)> Failsafe;

  // Null, with the reason in `error`, when the port cannot be had.
  static std::unique_ptr<ArtNetReceiver> Listen(const std::vector<int>& portAddresses,
                                                const std::optional<Ipv4Interface>& bind,
                                                std::string& error);

 private:
  ArtNetReceiver(const std::vector<int>& portAddresses, const std::optional<Ipv4Interface>& bind);
  void Receive(UdpSocket& socket, const Datagram& datagram) override;
  void Serving(const std::vector<int>& portAddresses) override;

  // The ports of each answer to a poll: up to four that share their Net and Sub-Net.
  std::vector<std::vector<std::uint16_t>> answers_;
  std::optional<Ipv4Interface> bind_;
  PollReplies replies_;
  // The short names that senders gave in their ArtPollReply, for the log; the newest kept.
  struct Name {
    std::uint32_t Address = 0;
    std::array<char, 18> Text{};
  };
  std::array<Name, 8> names_{};
  std::size_t nextName_ = 0;
};

}  // namespace net
