#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "net/ArtNetReceiver.h"
#include "net/InterfaceWatch.h"
#include "net/SacnReceiver.h"

// The receivers that the command line asks for: one for each protocol, whatever the number of
// patches, feeding each patch's universe. The window and the headless node both take their levels
// through it. It follows the interfaces as they come and go: the sACN groups are joined on each,
// and an interface or address to bind to that is not there yet is waited for.
class NetworkInput {
 public:
  // What a protocol's sources add up to for a patch: its input (0 sACN, 1 Art-Net), the levels, and
  // whether the protocol has sources for it.
  using Deliver = std::function<void(std::size_t patch, std::size_t input, const net::Frame& levels,
                                     bool live)>;
  explicit NetworkInput(Deliver deliver) : deliver_(std::move(deliver)) {}

  // Takes the ports; false, with one line on stderr, when one cannot be had at start.
  bool Listen(const CommandLine& options);
  // The patches changed while it runs: each receiver serves the universes of the new patches, those
  // it served keeping their sources; false, with a line on stderr, when a port cannot be had.
  bool Repatch(const std::vector<Patch>& patches);
  // Delivers to a patch what its universes' sources add up to now, where they have any.
  void Resend(std::size_t patch);

  const net::SacnReceiver* Sacn() const { return sacn_.get(); }
  const net::ArtNetReceiver* ArtNet() const { return artnet_.get(); }

  // A source appeared (true) or was lost (false).
  std::function<void(const std::string& source, bool present)> OnSource;
  // Every place for a source is taken, and this one was turned away.
  std::function<void(const std::string& source)> OnTurnedAway;

 private:
  void Route(const std::vector<Patch>& patches);
  bool Open(const std::optional<net::Ipv4Interface>& bind);
  bool OpenSacn(const std::optional<net::Ipv4Interface>& bind);
  bool OpenArtNet(const std::optional<net::Ipv4Interface>& bind);
  // A receiver's sources are told through OnSource and OnTurnedAway, as they are set then.
  void TellSources(net::UniverseReceiver& receiver);
  void Close();
  bool Waiting();
  void InterfacesChanged();

  // Each receiver's universes, and the patches that each of them feeds, by the same place.
  struct Routes {
    std::vector<int> Universes;
    std::vector<std::vector<std::size_t>> Patches;
    void Add(int universe, std::size_t patch);
  };
  void Send(const Routes& routes, std::size_t input, std::size_t place, const net::Frame& levels,
            bool live);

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
