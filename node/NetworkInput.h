#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loop/InterfaceWatch.h"
#include "node/Patch.h"
#include "protocol/Protocol.h"
#include "receiver/ArtNetReceiver.h"
#include "receiver/SacnReceiver.h"

// The receivers that the patches ask for: one for each protocol, whatever the number of patches,
// feeding each patch's port. The window and the headless node both take their levels
// through it. It follows the interfaces as they come and go: the sACN groups are joined on each,
// and an interface or address to bind to that is not there yet is waited for.
class NetworkInput {
 public:
  // A patch, by the key that its port is known by.
  using Key = unsigned;
  struct Route {
    Key To = 0;
    Patch Takes;
    bool Latest = false;  // its port merges latest-takes-precedence: its universes keep that merge
  };
  // What a universe's sources add up to, for a patch's port that takes it.
  using Deliver = std::function<void(Key to, net::Protocol protocol, int universe,
                                     const net::SourceMerger& merge)>;
  explicit NetworkInput(Deliver deliver) : deliver_(std::move(deliver)) {}

  // Takes the UDP ports, bound to `bind` where given (an address or an interface, now or once it
  // comes); false, with one line on stderr, when one cannot be had at start.
  bool Listen(const std::vector<Route>& routes, const std::optional<std::string>& bind);
  // The patches changed while it runs: each receiver serves the universes of the new patches, those
  // it served keeping their sources; false, with a line on stderr, when a port cannot be had.
  bool Repatch(const std::vector<Route>& routes);
  // The routes' ports changed how they merge: each universe keeps the merge by latest while a port
  // that takes it asks for it.
  void Merging(const std::vector<Route>& routes);
  // Delivers to a patch's port what its universes' sources add up to now, where they have any.
  void Resend(Key to);
  // The merge of an input's universe, where it is served.
  const net::SourceMerger* Merge(net::Protocol protocol, int universe) const;
  std::size_t SourceCount() const;
  // What sACN's sources announce by universe discovery; none while no sACN is heard.
  std::vector<net::SacnReceiver::Announced> Announcements() const {
    return sacn_ ? sacn_->Announcements() : std::vector<net::SacnReceiver::Announced>();
  }

  const net::SacnReceiver* Sacn() const { return sacn_.get(); }
  const net::ArtNetReceiver* ArtNet() const { return artnet_.get(); }

  // What the answers to Art-Net polls say of the node (ArtNetReceiver::Browser, Failsafe).
  bool Browser = false;
  std::function<net::ArtPollReplyStatus::Failsafe(int portAddress)> Failsafe;

  // A source appeared (true) or was lost (false).
  std::function<void(const std::string& source, bool present)> OnSource;
  // Every place for a source is taken, and this one was turned away.
  std::function<void(const std::string& source)> OnTurnedAway;

 private:
  void SetRoutes(const std::vector<Route>& routes);
  bool Open(const std::optional<net::Ipv4Interface>& bind);
  bool OpenSacn(const std::optional<net::Ipv4Interface>& bind);
  bool OpenArtNet(const std::optional<net::Ipv4Interface>& bind);
  // A receiver's sources are told through OnSource and OnTurnedAway, as they are set then.
  void TellSources(net::UniverseReceiver& receiver);
  void Close();
  bool Waiting();
  void InterfacesChanged();

  // Each receiver's universes, and the ports that each of them feeds, by the same place.
  struct Routes {
    std::vector<int> Universes;
    std::vector<std::vector<Key>> To;
    std::vector<bool> Latest;
    void Add(int universe, Key to, bool latest);
  };
  void ApplyMerging();
  void Send(const Routes& routes, net::Protocol protocol, std::size_t place,
            const net::SourceMerger& merge);

  Deliver deliver_;
  Routes sacnRoutes_;
  Routes artnetRoutes_;
  std::optional<std::string> bind_;          // as the command line names it
  std::optional<net::Ipv4Interface> bound_;  // where the receivers listen, while bound
  std::unique_ptr<net::SacnReceiver> sacn_;
  std::unique_ptr<net::ArtNetReceiver> artnet_;
  std::unique_ptr<net::InterfaceWatch> watch_;
  bool started_ = false;
  bool listening_ = false;  // where bound, while the bound interface is there
};
