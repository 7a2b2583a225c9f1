#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loop/Ipv4Interfaces.h"
#include "receiver/UniverseReceiver.h"

namespace net {

// Receives universes of sACN (ANSI E1.31): multicast to each universe's group and unicast, on UDP
// port 5568, through one socket, or more where one cannot join every group on every interface.
// Up to MaxSources sources a universe; one silent for 2.5 s is lost
// (E1.31 clause 6.7.1).
class SacnReceiver final : public UniverseReceiver {
 public:
  static constexpr std::size_t MaxSources = SourceMerger::MaxSources;

  // Null, with the reason in `error`, when the port cannot be had. It hears the group once it
  // follows the interfaces.
  static std::unique_ptr<SacnReceiver> Listen(const std::vector<int>& universes,
                                              const std::optional<Ipv4Interface>& bind,
                                              std::string& error);

  // Joins the universes' groups on each of `interfaces` that it has not joined it on, and leaves it
  // on those that are not listed any more: the interfaces as they are now, or the bound one.
  void FollowInterfaces(const std::vector<Ipv4Interface>& interfaces);
  // The groups were joined on an interface (an empty `refusal`), or the system refused to join
  // one there; told once while the interface stays listed.
  std::function<void(const Ipv4Interface& on, const std::string& refusal)> OnJoin;

 private:
  struct Membership {
    Ipv4Interface On;  // the interface, by its index, at its first address
    // The socket that joined each universe's group there, by place; null where it could not.
    std::vector<UdpSocket*> By;
  };

  SacnReceiver(const std::vector<int>& universes, std::uint32_t address, bool socketPerGroup);
  void Receive(UdpSocket& socket, const Datagram& datagram) override;
  void Serving(const std::vector<int>& universes) override;
  // Joins a universe's group on an interface, through its own socket where each group has one;
  // the socket that joined it, or null with the reason.
  UdpSocket* JoinGroup(int universe, UdpSocket* groupSocket, const Ipv4Interface& on,
                       std::string& reason);

  std::uint32_t address_;  // where the sockets are bound
  bool socketPerGroup_;    // each group has a socket bound to it, after the unicast one
  std::vector<UdpSocket*> groupSockets_;  // while socketPerGroup_: by place
  std::vector<Membership> memberships_;
};

}  // namespace net
