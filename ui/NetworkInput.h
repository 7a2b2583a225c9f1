#pragma once

#include <functional>
#include <memory>
#include <string>

#include "levels/NetworkLevels.h"
#include "net/ArtNetReceiver.h"
#include "net/SacnReceiver.h"
#include "ui/CommandLine.h"

// The receivers that the command line asks for, feeding one transmitter's levels. The window and
// the headless node both take their levels through it.
class NetworkInput {
 public:
  explicit NetworkInput(levels::NetworkLevels::Apply apply) : levels_(std::move(apply)) {}

  // Takes the ports; false, with one line on stderr, when one cannot be had.
  bool Listen(const CommandLine& options);

  // A source appeared (true) or was lost (false).
  std::function<void(const std::string& source, bool present)> OnSource;
  // Every place for a source is taken, and this one was turned away.
  std::function<void(const std::string& source)> OnTurnedAway;

 private:
  levels::NetworkLevels levels_;
  std::unique_ptr<net::SacnReceiver> sacn_;
  std::unique_ptr<net::ArtNetReceiver> artnet_;
};
