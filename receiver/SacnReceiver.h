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

  // What the network's sources announce by universe discovery: each source's name, address and
  // universes, heard within the last 30 s (three of its announcements), newest first.
  struct Announced {
    std::string Name;
    std::uint32_t From = 0;
    std::vector<std::uint16_t> Universes;
  };
  std::vector<Announced> Announcements() const;

 private:
  struct Membership {
    Ipv4Interface On;  // the interface, by its index, at its first address
    // The socket that joined each universe's group there, by place; null where it could not.
    std::vector<UdpSocket*> By;
    UdpSocket* Discovery = nullptr;  // the one that joined the discovery universe's group
  };
  void Discovered(const Datagram& datagram);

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
  UdpSocket* discoverySocket_ = nullptr;  // while socketPerGroup_
  std::vector<Membership> memberships_;
  // What sources announce, fixed in size: the oldest gives way; a source's pages are joined.
  static constexpr std::size_t MaxAnnouncing = 16;
  static constexpr std::size_t MaxAnnounced = 1024;
  struct Announcing {
    SourceKey Key{};
    Announced Said;
    Clock::time_point Seen{};
  };
  std::vector<Announcing> announcing_;
};

}  // namespace net
