#include "net/SacnReceiver.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "net/E131Packet.h"
#include "net/Ipv4Interfaces.h"

namespace net {

using namespace std::chrono_literals;

SacnReceiver::SacnReceiver(int universe)
    : UniverseReceiver(MaxSources, 2500ms), universe_(universe) {}

std::unique_ptr<SacnReceiver> SacnReceiver::Listen(int universe,
                                                   const std::optional<Ipv4Interface>& bind,
                                                   std::string& error) {
  std::unique_ptr<SacnReceiver> receiver(new SacnReceiver(universe));
  const std::uint32_t group = E131Group(universe);
  // Unicast at the address, and the group on its interface: through the same socket, or one
  // bound to the group, which hears nothing else. Without an address, all through one socket.
  std::vector<std::uint32_t> addresses{bind ? bind->Address : AnyAddress};
  if (bind && !UdpSocket::HearsGroupsAtItsAddress) addresses.push_back(group);
  if (!receiver->UniverseReceiver::Listen(E131Port, addresses, error)) return nullptr;
  return receiver;
}

void SacnReceiver::FollowInterfaces(const std::vector<Ipv4Interface>& interfaces) {
  UdpSocket& socket = *sockets_.back();  // the one that hears the group
  const std::uint32_t group = E131Group(universe_);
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
    if (m->Joined) socket.Leave(group, m->On);
    m = memberships_.erase(m);
  }
  for (const Ipv4Interface& i : interfaces) {
    if (std::any_of(memberships_.begin(), memberships_.end(),
                    [&](const Membership& m) { return m.On.Index == i.Index; })) {
      continue;
    }
    std::string reason;
    memberships_.push_back({i, socket.Join(group, i, reason)});
    if (OnJoin) OnJoin(i, reason);
  }
}

void SacnReceiver::Receive(UdpSocket& /*socket*/, const Datagram& datagram) {
  const auto packet = ParseE131(datagram.Data);
  if (!packet || packet->Universe != universe_ || packet->PreviewData) return;
  SourceKey key;
  std::copy(packet->Cid.begin(), packet->Cid.end(), key.begin());
  if (packet->StreamTerminated) {
    Merged(merger_.Terminate(key));
    return;
  }
  // Named as the console's operator named it, and where it sends from; only a new source is named.
  const std::string name = merger_.Has(key) ? std::string()
                                            : "sACN source " + Quoted(packet->SourceName) + " at " +
                                                  Ipv4Text(datagram.From);
  Merged(
      merger_.Receive(key, packet->Priority, packet->Sequence, packet->Slots, Clock::now(), name));
}

}  // namespace net
