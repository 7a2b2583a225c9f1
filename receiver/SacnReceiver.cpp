#include "receiver/SacnReceiver.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "loop/Ipv4Interfaces.h"
#include "protocol/E131Packet.h"

namespace net {

using namespace std::chrono_literals;

SacnReceiver::SacnReceiver(const std::vector<int>& universes, std::uint32_t address,
                           bool socketPerGroup)
    : UniverseReceiver(universes, MaxSources, 2500ms),
      address_(address),
      socketPerGroup_(socketPerGroup) {}

std::unique_ptr<SacnReceiver> SacnReceiver::Listen(const std::vector<int>& universes,
                                                   const std::optional<Ipv4Interface>& bind,
                                                   std::string& error) {
  // Unicast at the address, and the groups on its interface: through the same socket, or one
  // bound to each group, which hears nothing else. Without an address, all through one socket.
  const std::uint32_t address = bind ? bind->Address : AnyAddress;
  const bool socketPerGroup = bind && !UdpSocket::HearsGroupsAtItsAddress;
  std::unique_ptr<SacnReceiver> receiver(new SacnReceiver(universes, address, socketPerGroup));
  if (!receiver->UniverseReceiver::Listen(E131Port, {address}, error)) return nullptr;
  if (socketPerGroup) {
    for (const int universe : universes) {
      UdpSocket* socket = receiver->AddSocket(E131Group(universe), E131Port, error);
      if (socket == nullptr) return nullptr;
      receiver->groupSockets_.push_back(socket);
    }
  }
  return receiver;
}

UdpSocket* SacnReceiver::JoinGroup(int universe, UdpSocket* groupSocket, const Ipv4Interface& on,
                                   std::string& reason) {
  const std::uint32_t group = E131Group(universe);
  if (socketPerGroup_) {
    return groupSocket != nullptr &&
                   groupSocket->Join(group, on, reason) == UdpSocket::JoinResult::Joined
               ? groupSocket
               : nullptr;
  }
  // A socket joins only so many groups: universes times interfaces may need more than one.
  for (std::size_t i = 0;; ++i) {
    UdpSocket* socket =
        i < sockets_.size() ? sockets_[i].get() : AddSocket(address_, E131Port, reason);
    if (socket == nullptr) return nullptr;
    switch (socket->Join(group, on, reason)) {
      case UdpSocket::JoinResult::Joined:
        return socket;
      case UdpSocket::JoinResult::Refused:
        return nullptr;
      case UdpSocket::JoinResult::Full:
        break;
    }
  }
}

void SacnReceiver::FollowInterfaces(const std::vector<Ipv4Interface>& interfaces) {
  const auto listed = [&](unsigned index) {
    return std::find_if(interfaces.begin(), interfaces.end(),
                        [index](const Ipv4Interface& i) { return i.Index == index; });
  };
  for (auto m = memberships_.begin(); m != memberships_.end();) {
    const auto now = listed(m->On.Index);
    if (now != interfaces.end() && now->Address == m->On.Address) {
      ++m;
      continue;
    }
    for (std::size_t place = 0; place < m->By.size(); ++place) {
      if (m->By[place] != nullptr) m->By[place]->Leave(E131Group(universes_[place]), m->On);
    }
    m = memberships_.erase(m);
  }
  for (const Ipv4Interface& i : interfaces) {
    if (std::any_of(memberships_.begin(), memberships_.end(),
                    [&](const Membership& m) { return m.On.Index == i.Index; })) {
      continue;
    }
    std::string reason;
    Membership& joined = memberships_.emplace_back(Membership{i, {}});
    for (std::size_t place = 0; place < universes_.size(); ++place) {
      UdpSocket* by =
          JoinGroup(universes_[place], socketPerGroup_ ? groupSockets_[place] : nullptr, i, reason);
      if (by == nullptr) break;
      joined.By.push_back(by);
    }
    if (OnJoin) OnJoin(i, reason);
  }
}

void SacnReceiver::Serving(const std::vector<int>& universes) {
  const auto served = [&](int universe) {
    return std::find(universes.begin(), universes.end(), universe) != universes.end();
  };
  std::string reason;
  std::vector<UdpSocket*> groupSockets;
  for (const int universe : universes) {
    if (!socketPerGroup_) break;
    const auto place = PlaceOf(universe);
    groupSockets.push_back(place ? groupSockets_[*place]
                                 : AddSocket(E131Group(universe), E131Port, reason));
  }
  // On each interface: leave the groups no longer served, keep the others, join the new ones.
  for (Membership& m : memberships_) {
    for (std::size_t place = 0; place < m.By.size(); ++place) {
      if (m.By[place] != nullptr && !served(universes_[place]))
        m.By[place]->Leave(E131Group(universes_[place]), m.On);
    }
    std::vector<UdpSocket*> by;
    for (std::size_t i = 0; i < universes.size(); ++i) {
      const auto place = PlaceOf(universes[i]);
      by.push_back(
          place && *place < m.By.size()
              ? m.By[*place]
              : JoinGroup(universes[i], socketPerGroup_ ? groupSockets[i] : nullptr, m.On, reason));
    }
    m.By = std::move(by);
  }
  for (std::size_t place = 0; place < groupSockets_.size(); ++place) {
    if (!served(universes_[place])) RemoveSocket(groupSockets_[place]);
  }
  groupSockets_ = std::move(groupSockets);
}

void SacnReceiver::Receive(UdpSocket& /*socket*/, const Datagram& datagram) {
  const auto packet = ParseE131(datagram.Data);
  if (!packet || packet->PreviewData) return;
  const auto place = PlaceOf(packet->Universe);
  if (!place) return;
  SourceMerger& merger = mergers_[*place];
  SourceKey key;
  std::copy(packet->Cid.begin(), packet->Cid.end(), key.begin());
  if (packet->StreamTerminated) {
    Merged(*place, merger.Terminate(key));
    return;
  }
  // Named as the console's operator named it, and where it sends from.
  const auto name = [&] {
    return Named("sACN source " + Quoted(packet->SourceName) + " at " + Ipv4Text(datagram.From),
                 "universe " + std::to_string(packet->Universe));
  };
  const auto now = Clock::now();
  if (packet->StartCode == StartCodePriorities) {
    const bool lost = merger.Expire(now);
    Merged(*place, (merger.Has(key) ? merger.ReceivePriorities(key, packet->Sequence, packet->Slots,
                                                               now, {}, datagram.From)
                                    : merger.ReceivePriorities(key, packet->Sequence, packet->Slots,
                                                               now, name(), datagram.From)) ||
                       lost);
    return;
  }
  Merged(*place, merger.ReceiveNamed(key, packet->Priority, packet->Sequence, packet->Slots, now,
                                     name, datagram.From));
}

}  // namespace net
