/*
 * Connects the sockets, the merger and the expiry timer. A datagram goes to the derived class's
 * Receive, which is to end in Merged; the timer ends there too. Merged reports a change and then
 * sets the timer for the next source that could fall silent.
 */
#include "net/UniverseReceiver.h"

#include <algorithm>
#include <chrono>

namespace net {

UniverseReceiver::UniverseReceiver(std::size_t sourceLimit, Clock::duration timeout)
    : merger_(sourceLimit, timeout), expiry_([this] { Merged(merger_.Expire(Clock::now())); }) {
  // OnSource is looked up at each call, so it may be set after construction.
  merger_.OnSource = [this](std::string_view name, bool present) {
    if (OnSource) OnSource(std::string(name), present);
  };
  merger_.OnTurnedAway = [this](std::string_view name) {
    if (OnTurnedAway) OnTurnedAway(std::string(name));
  };
}

bool UniverseReceiver::Listen(std::uint16_t port, const std::vector<std::uint32_t>& addresses,
                              std::string& error) {
  for (const std::uint32_t address : addresses) {
    auto socket = UdpSocket::Bind(address, port, error);
    if (!socket) return false;
    // The reference outlasts growth of sockets_, which moves the owning pointers and not the
    // sockets.
    UdpSocket& s = *socket;
    socket->OnDatagram = [this, &s](const Datagram& d) { Receive(s, d); };
    sockets_.push_back(std::move(socket));
  }
  return true;
}

std::string UniverseReceiver::Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text)
    quoted += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return quoted + "'";
}

void UniverseReceiver::Merged(bool changed) {
  if (changed && OnLevels) OnLevels(merger_.Levels(), merger_.SourceCount() > 0);
  ArmExpiry();
}

void UniverseReceiver::ArmExpiry() {
  const auto next = merger_.NextExpiry();
  if (!next) {
    expiry_.Stop();
    return;
  }
  // One past the deadline, so that the source is surely silent for longer than the timeout.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()) +
                    std::chrono::milliseconds(1);
  // A deadline 2.5 ms away gives 3 + 1 = 4 ms; one already past is raised to 1 ms.
  expiry_.Start(std::max(wait, std::chrono::milliseconds(1)));
}

}  // namespace net
