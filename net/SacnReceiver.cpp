#include "net/SacnReceiver.h"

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
  if (bind) {
    // Unicast at the address, and the group on its interface: through the same socket, or one
    // bound to the group, which hears nothing else.
    std::vector<std::uint32_t> addresses{bind->Address};
    if (!UdpSocket::HearsGroupsAtItsAddress) addresses.push_back(group);
    if (!receiver->UniverseReceiver::Listen(E131Port, addresses, error)) return nullptr;
    receiver->sockets_.back()->Join(group, *bind);
    return receiver;
  }
  if (!receiver->UniverseReceiver::Listen(E131Port, {AnyAddress}, error)) return nullptr;
  // On every interface; one without multicast refuses, and unicast still reaches the socket.
  for (const Ipv4Interface& i : Ipv4Interfaces())
    receiver->sockets_.front()->Join(group, i);
  return receiver;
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
