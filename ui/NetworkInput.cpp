/*
 * Opens the receivers that the options ask for and feeds both into one NetworkLevels, while their
 * source events go on to the owner's handlers. The first port that cannot be had ends Listen with
 * false.
 */
#include "ui/NetworkInput.h"

#include <cstdio>

#include "net/ArtNetPacket.h"
#include "net/E131Packet.h"

namespace {

bool CannotListen(int port, const char* protocol, const std::string& cause) {
  std::fprintf(stderr, "usb-transmitter: cannot listen for %s on UDP port %d: %s.\n", protocol,
               port, cause.c_str());
  return false;
}

}  // namespace

bool NetworkInput::Listen(const CommandLine& options) {
  std::string error;
  // Looks at OnSource when an event comes, not now, so the owner may set it after Listen or leave
  // it empty.
  const auto source = [this](const std::string& name, bool present) {
    if (OnSource) OnSource(name, present);
  };
  const auto turnedAway = [this](const std::string& name) {
    if (OnTurnedAway) OnTurnedAway(name);
  };
  if (options.SacnUniverse) {
    sacn_ = net::SacnReceiver::Listen(*options.SacnUniverse, options.Bind, error);
    if (!sacn_) return CannotListen(net::E131Port, "sACN", error);
    // The first argument tells the inputs apart: 0 for sACN here, 1 for Art-Net below.
    sacn_->OnLevels = [this](const net::Universe& u, bool live) { levels_.Update(0, u, live); };
    sacn_->OnSource = source;
    sacn_->OnTurnedAway = turnedAway;
  }
  if (options.ArtNetPortAddress) {
    artnet_ = net::ArtNetReceiver::Listen(*options.ArtNetPortAddress, options.Bind, error);
    if (!artnet_) return CannotListen(net::ArtNetPort, "Art-Net", error);
    artnet_->OnLevels = [this](const net::Universe& u, bool live) { levels_.Update(1, u, live); };
    artnet_->OnSource = source;
    artnet_->OnTurnedAway = turnedAway;
  }
  return true;
}
