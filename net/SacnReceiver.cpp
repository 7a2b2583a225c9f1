/*
 * Turns sACN datagrams into frames for one merger per universe, and keeps the multicast
 * memberships in step with the network interfaces. Listen binds the sockets but joins no group;
 * that waits for FollowInterfaces. From then on Receive sorts each datagram by universe and source
 * and passes the merger's verdict to Merged. A universe is known by its place, the same index in
 * universes_ and mergers_.
 */
#include "net/SacnReceiver.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "net/E131Packet.h"
#include "net/Ipv4Interfaces.h"

namespace net {

using namespace std::chrono_literals;

SacnReceiver::SacnReceiver(const std::vector<int>& universes)
    : UniverseReceiver(universes, MaxSources, 2500ms) {}

std::unique_ptr<SacnReceiver> SacnReceiver::Listen(const std::vector<int>& universes,
                                                   const std::optional<Ipv4Interface>& bind,
                                                   std::string& error) {
  // make_unique cannot reach the private constructor, hence the plain new.
  std::unique_ptr<SacnReceiver> receiver(new SacnReceiver(universes));
  // Unicast at the address, and the groups on its interface: through the same socket, or one
  // bound to each group, which hears nothing else. Without an address, all through one socket.
  std::vector<std::uint32_t> addresses{bind ? bind->Address : AnyAddress};
  if (bind && !UdpSocket::HearsGroupsAtItsAddress) {
    for (const int universe : universes)
      addresses.push_back(E131Group(universe));
  }
  if (!receiver->UniverseReceiver::Listen(E131Port, addresses, error)) return nullptr;
  return receiver;
}

UdpSocket& SacnReceiver::GroupSocket(std::size_t place) {
  // The first socket is the one at the address, and the groups follow in the order Listen bound
  // them: with universes 1 and 7, place 1 is socket 2.
  return sockets_.size() == 1 ? *sockets_.front() : *sockets_[1 + place];
}

// Leaves before it joins: an interface that kept its index but changed its address loses its
// membership in the first pass and is joined anew in the second.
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
    if (m->Joined) {
      for (std::size_t place = 0; place < universes_.size(); ++place)
        GroupSocket(place).Leave(E131Group(universes_[place]), m->On);
    }
    m = memberships_.erase(m);
  }
  for (const Ipv4Interface& i : interfaces) {
    if (std::any_of(memberships_.begin(), memberships_.end(),
                    [&](const Membership& m) { return m.On.Index == i.Index; })) {
      continue;
    }
    std::string reason;
    bool joined = true;
    for (std::size_t place = 0; place < universes_.size() && joined; ++place)
      joined = GroupSocket(place).Join(E131Group(universes_[place]), i, reason);
    // A refusal is recorded too. Otherwise each later call would try this interface again and
    // report it again; as it is, the next try comes once the interface has gone or changed its
    // address.
    memberships_.push_back({i, joined});
    if (OnJoin) OnJoin(i, reason);
  }
}

void SacnReceiver::Receive(UdpSocket& /*socket*/, const Datagram& datagram) {
  const auto packet = ParseE131(datagram.Data);
  if (!packet || packet->PreviewData) return;
  const auto place = PlaceOf(packet->Universe);
  if (!place) return;
  SourceMerger& merger = mergers_[*place];
  SourceKey key;
  std::copy(packet->Cid.begin(), packet->Cid.end(), key.begin());
  // The source says that it ends, so its place is given up now and not after the timeout.
  if (packet->StreamTerminated) {
    Merged(*place, merger.Terminate(key));
    return;
  }
  // Named as the console's operator named it, and where it sends from; only a new source is named.
  const std::string name =
      merger.Has(key)
          ? std::string()
          : Named("sACN source " + Quoted(packet->SourceName) + " at " + Ipv4Text(datagram.From),
                  *place, "universe");
  Merged(*place, merger.Receive(key, packet->Priority, packet->Sequence, packet->Slots,
                                Clock::now(), name));
}

}  // namespace net
