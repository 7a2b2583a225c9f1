/*
 * Feeds sACN packets into the mergers and keeps up the multicast memberships that bring those
 * packets in. Listen only opens sockets; groups are joined once FollowInterfaces is given the
 * interfaces, and Serving carries memberships and group sockets over to a new list of universes.
 * Memberships hold plain pointers to sockets that sockets_ owns, so groups are left before their
 * socket is removed. Receive hands discovery packets to Discovered, whose list Announcements
 * reads, and sends the others by universe to a merger.
 */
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
  // This unicast socket is the first in sockets_. Any later failure returns null, which destroys
  // the receiver and closes what was opened before.
  if (!receiver->UniverseReceiver::Listen(E131Port, {address}, error)) return nullptr;
  if (socketPerGroup) {
    for (const int universe : universes) {
      UdpSocket* socket = receiver->AddSocket(E131Group(universe), E131Port, error);
      if (socket == nullptr) return nullptr;
      // Pushed in the order of the universes, so that a place in universes_ is also the index of
      // its group socket.
      receiver->groupSockets_.push_back(socket);
    }
    receiver->discoverySocket_ =
        receiver->AddSocket(E131Group(E131DiscoveryUniverse), E131Port, error);
    if (receiver->discoverySocket_ == nullptr) return nullptr;
  }
  return receiver;
}

// Where each group has its socket, that one alone is tried, and a null one counts as not joined.
// Otherwise the existing sockets are tried in order until one has room, and a new one is opened
// when they are all full. The caller must keep the returned socket, because the group has to be
// left through the same one.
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
    // AddSocket appends to sockets_, so a socket opened here is found by the next call and can
    // take further groups.
    UdpSocket* socket =
        i < sockets_.size() ? sockets_[i].get() : AddSocket(address_, E131Port, reason);
    if (socket == nullptr) return nullptr;
    switch (socket->Join(group, on, reason)) {
      case UdpSocket::JoinResult::Joined:
        return socket;
      case UdpSocket::JoinResult::Refused:
        // A refusal ends the search; only a full socket is a reason to try the next.
        return nullptr;
      case UdpSocket::JoinResult::Full:
        break;
    }
  }
}

// Works in two passes: first it drops memberships whose interface is gone or has changed its
// address, then it joins on each interface that has none. An interface with a new address thus
// passes through both, and is left under the old address and joined under the new one in a single
// call.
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
    // By can be shorter than universes_, as joining stops at the first refusal, so its own size
    // bounds the loop.
    for (std::size_t place = 0; place < m->By.size(); ++place) {
      if (m->By[place] != nullptr) m->By[place]->Leave(E131Group(universes_[place]), m->On);
    }
    if (m->Discovery != nullptr) m->Discovery->Leave(E131Group(E131DiscoveryUniverse), m->On);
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
      // The first refusal ends the joins on this interface, and its reason is the one reported.
      // The membership stays in the list all the same, so the next call does not try this
      // interface again while its index and address are unchanged.
      if (by == nullptr) break;
      joined.By.push_back(by);
    }
    // Heard where it can be, and no refusal of its own: the universes are what is asked for.
    std::string ignored;
    joined.Discovery = JoinGroup(E131DiscoveryUniverse, discoverySocket_, i, ignored);
    if (OnJoin) OnJoin(i, reason);
  }
}

// Runs while universes_ still holds the old list, so PlaceOf and universes_[place] give old
// places, and positions in the argument are new ones. Going from {1, 2} to {2, 3}, universe 2
// moves from place 1 to place 0 with its socket and memberships, universe 1 is left, and universe
// 3 is joined at place 1.
void SacnReceiver::Serving(const std::vector<int>& universes) {
  const auto served = [&](int universe) {
    return std::find(universes.begin(), universes.end(), universe) != universes.end();
  };
  std::string reason;
  std::vector<UdpSocket*> groupSockets;
  for (const int universe : universes) {
    if (!socketPerGroup_) break;
    const auto place = PlaceOf(universe);
    // A socket that cannot be had leaves a null at its place, which keeps the later places
    // aligned; JoinGroup then reports that group as not joined.
    groupSockets.push_back(place ? groupSockets_[*place]
                                 : AddSocket(E131Group(universe), E131Port, reason));
  }
  // On each interface: leave the groups no longer served, keep the others, join the new ones.
  for (Membership& m : memberships_) {
    // Leaving comes before joining, so the room freed on a socket can serve the new groups.
    for (std::size_t place = 0; place < m.By.size(); ++place) {
      if (m.By[place] != nullptr && !served(universes_[place]))
        m.By[place]->Leave(E131Group(universes_[place]), m.On);
    }
    std::vector<UdpSocket*> by;
    // A place beyond the end of By was never tried, because of an earlier refusal, and is joined
    // now like a new universe. By ends up with one entry for each universe, null where there is no
    // membership.
    for (std::size_t i = 0; i < universes.size(); ++i) {
      const auto place = PlaceOf(universes[i]);
      by.push_back(
          place && *place < m.By.size()
              ? m.By[*place]
              : JoinGroup(universes[i], socketPerGroup_ ? groupSockets[i] : nullptr, m.On, reason));
    }
    m.By = std::move(by);
  }
  // Only now may the old sockets go: the loop above still called Leave through them.
  for (std::size_t place = 0; place < groupSockets_.size(); ++place) {
    if (!served(universes_[place])) RemoveSocket(groupSockets_[place]);
  }
  groupSockets_ = std::move(groupSockets);
}

// Keeps one entry for each sender, keyed by its CID, and joins the pages of its list there. Stale
// entries are erased before the lookup, so a source that returns after more than 30 s starts with
// an empty list and expired ones do not take up places.
void SacnReceiver::Discovered(const Datagram& datagram) {
  const auto packet = ParseE131Discovery(datagram.Data);
  if (!packet) return;
  const auto now = Clock::now();
  SourceKey key;
  std::copy(packet->Cid.begin(), packet->Cid.end(), key.begin());
  std::erase_if(announcing_, [&](const Announcing& a) { return now - a.Seen > 30s; });
  auto it = std::find_if(announcing_.begin(), announcing_.end(),
                         [&](const Announcing& a) { return a.Key == key; });
  if (it == announcing_.end()) {
    if (announcing_.size() == MaxAnnouncing) {
      announcing_.erase(std::min_element(
          announcing_.begin(), announcing_.end(),
          [](const Announcing& a, const Announcing& b) { return a.Seen < b.Seen; }));
    }
    announcing_.push_back({key, {}, now});
    // push_back may have moved the vector's storage, so the iterator is taken afresh.
    it = announcing_.end() - 1;
  }
  Announced& said = it->Said;
  // Page 0 starts the list anew; the later pages add to it.
  if (packet->Page == 0) said.Universes.clear();
  // Universes come as byte pairs, high byte first: 0x01, 0x2C is 300. An odd byte at the end is
  // ignored, and a number already listed is not added again.
  for (std::size_t i = 0; i + 1 < packet->Universes.size(); i += 2) {
    if (said.Universes.size() == MaxAnnounced) break;
    const auto u = static_cast<std::uint16_t>(packet->Universes[i] << 8 | packet->Universes[i + 1]);
    if (std::find(said.Universes.begin(), said.Universes.end(), u) == said.Universes.end())
      said.Universes.push_back(u);
  }
  // Sorted after each page, so the list is in ascending order whatever order the pages came in.
  std::sort(said.Universes.begin(), said.Universes.end());
  said.Name = Quoted(packet->SourceName);
  said.From = datagram.From;
  it->Seen = now;
}

std::vector<SacnReceiver::Announced> SacnReceiver::Announcements() const {
  const auto now = Clock::now();
  std::vector<const Announcing*> heard;
  for (const Announcing& a : announcing_) {
    // Stale entries are erased only when another discovery packet arrives, so age is tested here
    // too.
    if (now - a.Seen <= 30s) heard.push_back(&a);
  }
  std::sort(heard.begin(), heard.end(),
            [](const Announcing* a, const Announcing* b) { return a->Seen > b->Seen; });
  std::vector<Announced> said;
  for (const Announcing* a : heard)
    said.push_back(a->Said);
  return said;
}

void SacnReceiver::Receive(UdpSocket& /*socket*/, const Datagram& datagram) {
  // Universe discovery has a root vector of its own, and no universe to merge.
  if (datagram.Data.size() > 21 && datagram.Data[21] == 0x08) {
    Discovered(datagram);
    return;
  }
  const auto packet = ParseE131(datagram.Data);
  // Preview data is meant for visualisers rather than live output, so it never reaches a merger or
  // counts as a source.
  if (!packet || packet->PreviewData) return;
  const auto place = PlaceOf(packet->Universe);
  if (!place) return;
  SourceMerger& merger = mergers_[*place];
  SourceKey key;
  std::copy(packet->Cid.begin(), packet->Cid.end(), key.begin());
  if (packet->StreamTerminated) {
    // A source that ends its stream is dropped at once instead of after the 2.5 s timeout; the
    // levels in that packet are not used.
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
    // Silent sources are expired first, so that Has does not take one that is already lost for a
    // present one, which would return without a name.
    const bool lost = merger.Expire(now);
    // The name is built only for a source not yet known, which spares the string work on each
    // further packet. The receiving call stands left of ||, so it runs even when lost is true, and
    // a change from either step is reported.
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
