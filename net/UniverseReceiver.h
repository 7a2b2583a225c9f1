#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/SourceMerger.h"
#include "net/Timer.h"
#include "net/UdpSocket.h"

namespace net {

// The part that the sACN and the Art-Net receiver share: their sockets, the merge of their
// sources, and the loss of a silent source. The loss is timed by one single-shot timer that runs
// only while there are sources, so an idle receiver wakes for nothing.
class UniverseReceiver {
 public:
  virtual ~UniverseReceiver() = default;
  UniverseReceiver(const UniverseReceiver&) = delete;
  UniverseReceiver& operator=(const UniverseReceiver&) = delete;

  // The merged universe after every change, and whether any source is left.
  std::function<void(const Universe& levels, bool live)> OnLevels;
  // A source appeared (true) or was lost (false), by its name and address.
  std::function<void(const std::string& source, bool present)> OnSource;
  // Every place for a source is taken, and this one was turned away; once until a place frees.
  std::function<void(const std::string& source)> OnTurnedAway;

 protected:
  UniverseReceiver(std::size_t sourceLimit, Clock::duration timeout);

  // Listens on `port` at each of `addresses`. False, with the reason in `error`, when the port
  // cannot be had.
  bool Listen(std::uint16_t port, const std::vector<std::uint32_t>& addresses, std::string& error);
  virtual void Receive(UdpSocket& socket, const Datagram& datagram) = 0;
  // After the merger took a frame, or ended a source.
  void Merged(bool changed);
  // A name that the sender chose, in quotes, as it can safely go to a log: control characters
  // become "?".
  static std::string Quoted(std::string_view text);

  std::vector<std::unique_ptr<UdpSocket>> sockets_;
  SourceMerger merger_;

 private:
  void ArmExpiry();
  Timer expiry_;
};

}  // namespace net
