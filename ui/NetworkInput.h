#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "levels/NetworkLevels.h"
#include "net/ArtNetReceiver.h"
#include "net/InterfaceWatch.h"
#include "net/SacnReceiver.h"
#include "ui/CommandLine.h"

// The receivers that the command line asks for, feeding one transmitter's levels. The window and
// the headless node both take their levels through it. It follows the interfaces as they come and
// go: the sACN group is joined on each, and an interface or address to bind to that is not there
// yet is waited for.
class NetworkInput {
 public:
  explicit NetworkInput(levels::NetworkLevels::Apply apply) : levels_(std::move(apply)) {}

  // Takes the ports; false, with one line on stderr, when one cannot be had at start.
  bool Listen(const CommandLine& options);

  // A source appeared (true) or was lost (false).
  std::function<void(const std::string& source, bool present)> OnSource;
  // Every place for a source is taken, and this one was turned away.
  std::function<void(const std::string& source)> OnTurnedAway;

 private:
  bool Open(const std::optional<net::Ipv4Interface>& bind);
  void Close();
  bool Waiting();
  void InterfacesChanged();

  levels::NetworkLevels levels_;
  std::optional<int> sacnUniverse_;
  std::optional<int> artnetPortAddress_;
  std::optional<std::string> bind_;          // as the command line names it
  std::optional<net::Ipv4Interface> bound_;  // where the receivers listen, while bound
  std::unique_ptr<net::SacnReceiver> sacn_;
  std::unique_ptr<net::ArtNetReceiver> artnet_;
  std::unique_ptr<net::InterfaceWatch> watch_;
  bool started_ = false;
};
