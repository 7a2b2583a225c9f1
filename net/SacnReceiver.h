#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/Ipv4Interfaces.h"
#include "net/UniverseReceiver.h"

namespace net {

// Receives one universe of sACN (ANSI E1.31): multicast to the universe's group and unicast, on UDP
// port 5568. Up to MaxSources sources; one silent for 2.5 s is lost (E1.31 clause 6.7.1).
class SacnReceiver final : public UniverseReceiver {
 public:
  static constexpr std::size_t MaxSources = SourceMerger::MaxSources;

  // Null, with the reason in `error`, when the port cannot be had. It hears the group once it
  // follows the interfaces.
  static std::unique_ptr<SacnReceiver> Listen(int universe,
                                              const std::optional<Ipv4Interface>& bind,
                                              std::string& error);

  // Joins the universe's group on each of `interfaces` that it has not joined it on, and leaves it
  // on those that are not listed any more: the interfaces as they are now, or the bound one.
  void FollowInterfaces(const std::vector<Ipv4Interface>& interfaces);
  // The group was joined on an interface (an empty `refusal`), or the system refused to join it
  // there; told once while the interface stays listed.
  std::function<void(const Ipv4Interface& on, const std::string& refusal)> OnJoin;

 private:
  struct Membership {
    Ipv4Interface On;  // the interface, by its index, at its first address
    bool Joined = false;
  };

  explicit SacnReceiver(int universe);
  void Receive(UdpSocket& socket, const Datagram& datagram) override;

  int universe_;
  std::vector<Membership> memberships_;
};

}  // namespace net
