#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loop/Timer.h"
#include "loop/UdpSocket.h"
#include "protocol/SourceMerger.h"

namespace net {

// The part that the sACN and the Art-Net receiver share: their sockets, one merge of sources for
// each universe they serve, and the loss of a silent source. The loss is timed by one single-shot
// timer that runs only while there are sources, so an idle receiver wakes for nothing.
class UniverseReceiver {
 public:
  virtual ~UniverseReceiver() = default;
  UniverseReceiver(const UniverseReceiver&) = delete;
  UniverseReceiver& operator=(const UniverseReceiver&) = delete;

  // A universe's merge after every change, by its place in the list given at the start: its
  // levels, the source that gives each, and whether any source of it is left.
  std::function<void(std::size_t universe, const SourceMerger& merge)> OnLevels;
  // Serves these universes from now on: one served before keeps its sources and its merge, one no
  // longer served drops its sources without a word, and a new one starts with none.
  void Serve(const std::vector<int>& universes);
  const std::vector<int>& Universes() const { return universes_; }
  // The merge of a universe served, and its sources.
  const SourceMerger* MergerOf(int universe) const;
  // Whether a universe served keeps its merge by latest too (SourceMerger).
  void SetLatestTakesPrecedence(int universe, bool on);

  // A source appeared (true) or was lost (false), by its name and address.
  std::function<void(const std::string& source, bool present)> OnSource;
  // Every place for a source is taken, and this one was turned away; once until a place frees.
  std::function<void(const std::string& source)> OnTurnedAway;

 protected:
  // The universes are fixed from the start, and with them the memory of the merges.
  UniverseReceiver(const std::vector<int>& universes, std::size_t sourceLimit,
                   Clock::duration timeout);

  // Listens on `port` at each of `addresses`. False, with the reason in `error`, when the port
  // cannot be had.
  bool Listen(std::uint16_t port, const std::vector<std::uint32_t>& addresses, std::string& error);
  // One more socket at `address`:`port`, whose datagrams come to Receive; null, with the reason in
  // `error`, when it cannot be had.
  UdpSocket* AddSocket(std::uint32_t address, std::uint16_t port, std::string& error);
  virtual void Receive(UdpSocket& socket, const Datagram& datagram) = 0;
  // The place of a universe that this receiver serves, if it does.
  std::optional<std::size_t> PlaceOf(int universe) const;
  // After a universe's merger took a frame, or ended a source.
  void Merged(std::size_t place, bool changed);
  // How a new source is named: by itself where there is one universe, else with the universe it
  // sends to, as "universe 2".
  std::string Named(std::string name, const std::string& universe) const;
  // A name that the sender chose, in quotes, as it can safely go to a log: control characters
  // become "?".
  static std::string Quoted(std::string_view text);

  // Before the universes change, with the new list: what the protocol keeps by place moves along.
  virtual void Serving(const std::vector<int>& /*universes*/) {}
  void RemoveSocket(const UdpSocket* socket);

  std::vector<std::unique_ptr<UdpSocket>> sockets_;
  std::vector<int> universes_;
  std::vector<SourceMerger> mergers_;  // by place

 private:
  void ArmExpiry();
  void AddMerger();
  std::size_t sourceLimit_;
  Clock::duration timeout_;
  Timer expiry_;
  std::optional<Clock::time_point> armed_;  // when the timer expires, while it runs
};

}  // namespace net
