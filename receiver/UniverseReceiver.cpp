/*
 * Holds one merger for each served universe and runs the path from socket to levels: AddSocket
 * routes datagrams to the protocol's Receive, which picks a merger by PlaceOf and reports through
 * Merged. Merged tells OnLevels of a change and lets ArmExpiry set the shared timer to the
 * earliest loss. When that timer expires, the mergers drop their silent sources and Merged closes
 * the circle. A universe's place is its index in both universes_ and mergers_, so the two must
 * change together.
 */
#include "receiver/UniverseReceiver.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace net {

UniverseReceiver::UniverseReceiver(const std::vector<int>& universes, std::size_t sourceLimit,
                                   Clock::duration timeout)
    : universes_(universes), sourceLimit_(sourceLimit), timeout_(timeout), expiry_([this] {
        // Cleared first because the timer has run out. Were it still set, ArmExpiry would take the
        // old deadline for a pending one and return without starting the timer again.
        armed_.reset();
        const auto now = Clock::now();
        for (std::size_t place = 0; place < mergers_.size(); ++place)
          Merged(place, mergers_[place].Expire(now));
      }) {
  mergers_.reserve(universes_.size());
  for (std::size_t place = 0; place < universes_.size(); ++place)
    AddMerger();
}

void UniverseReceiver::AddMerger() {
  SourceMerger& merger = mergers_.emplace_back(sourceLimit_, timeout_);
  // A universe served anew gathers its sources before its merge is told.
  merger.StartSampling(Clock::now());
  // The callback is looked up when a source appears or goes, so the owner may set OnSource after
  // construction.
  merger.OnSource = [this](std::string_view name, bool present) {
    if (OnSource) OnSource(std::string(name), present);
  };
  merger.OnTurnedAway = [this](std::string_view name) {
    if (OnTurnedAway) OnTurnedAway(std::string(name));
  };
}

void UniverseReceiver::Serve(const std::vector<int>& universes) {
  if (universes == universes_) return;
  // Serving and the PlaceOf calls below need the old list, so universes_ is replaced only after
  // the mergers have moved.
  Serving(universes);
  std::vector<SourceMerger> kept;
  std::swap(kept, mergers_);
  mergers_.reserve(universes.size());
  for (const int universe : universes) {
    if (const auto place = PlaceOf(universe)) {
      mergers_.push_back(std::move(kept[*place]));
    } else {
      AddMerger();
    }
  }
  universes_ = universes;
  // A dropped merger may have held the earliest deadline, or the only one.
  ArmExpiry();
}

// The pointer leads into mergers_ and is good only until Serve takes a different list, which
// rebuilds that vector.
const SourceMerger* UniverseReceiver::MergerOf(int universe) const {
  const auto place = PlaceOf(universe);
  return place ? &mergers_[*place] : nullptr;
}

void UniverseReceiver::SetLatestTakesPrecedence(int universe, bool on) {
  if (const auto place = PlaceOf(universe)) mergers_[*place].SetLatestTakesPrecedence(on);
}

// Destroys the socket, so pointers that AddSocket gave out for it must not be used afterwards.
void UniverseReceiver::RemoveSocket(const UdpSocket* socket) {
  std::erase_if(sockets_, [socket](const auto& s) { return s.get() == socket; });
}

std::optional<std::size_t> UniverseReceiver::PlaceOf(int universe) const {
  const auto it = std::find(universes_.begin(), universes_.end(), universe);
  if (it == universes_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - universes_.begin());
}

std::string UniverseReceiver::Named(std::string name, const std::string& universe) const {
  if (universes_.size() == 1) return name;
  return name + " (" + universe + ")";
}

bool UniverseReceiver::Listen(std::uint16_t port, const std::vector<std::uint32_t>& addresses,
                              std::string& error) {
  for (const std::uint32_t address : addresses) {
    if (AddSocket(address, port, error) == nullptr) return false;
  }
  return true;
}

UdpSocket* UniverseReceiver::AddSocket(std::uint32_t address, std::uint16_t port,
                                       std::string& error) {
  auto socket = UdpSocket::Bind(address, port, error);
  if (!socket) return nullptr;
  UdpSocket& s = *socket;
  // The reference stays valid as sockets_ grows, since the vector moves only the owning pointers
  // and not the sockets.
  socket->OnDatagram = [this, &s](const Datagram& d) { Receive(s, d); };
  sockets_.push_back(std::move(socket));
  return &s;
}

std::string UniverseReceiver::Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text)
    quoted += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return quoted + "'";
}

void UniverseReceiver::Merged(std::size_t place, bool changed) {
  const SourceMerger& merger = mergers_[place];
  if (changed && OnLevels) OnLevels(place, merger);
  // Needed without a change too: a frame with the same levels still puts off its source's loss,
  // and the first source needs the timer started.
  ArmExpiry();
}

void UniverseReceiver::ArmExpiry() {
  std::optional<Clock::time_point> next;
  for (const SourceMerger& merger : mergers_) {
    const auto at = merger.NextExpiry();
    if (at && (!next || *at < *next)) next = at;
  }
  if (!next) {
    if (std::exchange(armed_, std::nullopt)) expiry_.Stop();
    return;
  }
  // Each frame puts its source's loss later: a timer set for sooner is left to expire, and
  // then set again, rather than started anew for every frame.
  if (armed_ && *armed_ <= *next) return;
  armed_ = next;
  // One past the deadline, so that the source is surely silent for longer than the timeout.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()) +
                    std::chrono::milliseconds(1);
  // A deadline already past makes the wait zero or negative, so at least 1 ms is used.
  expiry_.Start(std::max(wait, std::chrono::milliseconds(1)));
}

}  // namespace net
