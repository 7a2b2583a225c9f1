/*
 * Turns datagrams that arrive on the Art-Net port into merged levels and poll answers. Receive
 * parses each datagram and takes one of three paths: a poll is answered from the port groups that
 * Serving prepared, a poll reply leaves its sender's short name for later log texts, and a DMX
 * frame goes to the merger of its Port-Address, whose outcome Merged passes on. The groups must
 * exist before the first poll, so they are built on construction and again whenever the served
 * list changes.
 */
#include "receiver/ArtNetReceiver.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "loop/Ipv4Interfaces.h"
#include "protocol/ArtNetPacket.h"

namespace net {

using namespace std::chrono_literals;

ArtNetReceiver::ArtNetReceiver(const std::vector<int>& portAddresses,
                               const std::optional<Ipv4Interface>& bind)
    : UniverseReceiver(portAddresses, MaxSources, 10s), bind_(bind) {
  // The base constructor cannot reach this override, so the groups for the starting list are built
  // here.
  Serving(portAddresses);
}

void ArtNetReceiver::Serving(const std::vector<int>& portAddresses) {
  answers_.clear();
  std::vector<std::uint16_t> sorted(portAddresses.begin(), portAddresses.end());
  std::sort(sorted.begin(), sorted.end());
  for (const std::uint16_t portAddress : sorted) {
    // Sorting has put equal Net and Sub-Net bits side by side, so comparing with the last group is
    // enough. Port-Addresses 1, 2, 3, 4, 5 and 17 give {1, 2, 3, 4}, {5} and {17}: the first group
    // is full at 5, and 17 >> 4 is 1 where 5 >> 4 is 0.
    if (answers_.empty() || answers_.back().size() == ArtPollReplyPorts ||
        answers_.back().front() >> 4 != portAddress >> 4) {
      answers_.emplace_back();
    }
    answers_.back().push_back(portAddress);
  }
}

std::unique_ptr<ArtNetReceiver> ArtNetReceiver::Listen(const std::vector<int>& portAddresses,
                                                       const std::optional<Ipv4Interface>& bind,
                                                       std::string& error) {
  std::unique_ptr<ArtNetReceiver> receiver(new ArtNetReceiver(portAddresses, bind));
  std::vector<std::uint32_t> addresses{AnyAddress};
  if (bind) {
    addresses = {bind->Address};
    // Where a socket bound to an address hears no broadcast, a second one takes those.
    if (bind->Broadcast && !UdpSocket::HearsGroupsAtItsAddress)
      addresses.push_back(*bind->Broadcast);
  }
  // The static Listen of this class hides the inherited one, hence the qualified call. On failure
  // the receiver is destroyed here, with the sockets it had already opened.
  if (!receiver->UniverseReceiver::Listen(ArtNetPort, addresses, error)) return nullptr;
  return receiver;
}

void ArtNetReceiver::Receive(UdpSocket& socket, const Datagram& datagram) {
  const auto packet = ParseArtNet(datagram.Data);
  if (!packet) return;
  if (std::holds_alternative<ArtPoll>(*packet)) {
    const bool toBroadcast = bind_ && bind_->Broadcast && datagram.From == *bind_->Broadcast;
    // Replies go to the poll's source address, so a poll that bears the broadcast address as its
    // source gets none. The limiter is told how many replies this poll would cost, one for each
    // group.
    if (toBroadcast || !replies_.Answer(datagram.From, Clock::now(), answers_.size())) return;
    // Controllers send ArtDmx only to nodes that answered. The reply names this node's address
    // on the interface that the poll came in on, never the broadcast address it was sent to.
    // More than four ports, or ports under different Sub-Nets, take one answer each group,
    // told apart by their BindIndex.
    const std::uint32_t ip = bind_ ? bind_->Address : LocalAddress(datagram.To, datagram.Interface);
    for (std::size_t i = 0; i < answers_.size(); ++i) {
      ArtPollReplyStatus status;
      status.Browser = Browser;
      if (Failsafe && !answers_[i].empty()) status.Loss = Failsafe(answers_[i].front());
      // Bounded by the status arrays as well as by the group, since both are indexed by the same
      // port number.
      for (std::size_t p = 0; p < answers_[i].size() && p < status.Merging.size(); ++p) {
        const SourceMerger* merger = MergerOf(answers_[i][p]);
        status.Merging[p] = merger != nullptr && merger->SourceCount() > 1;
        status.Latest[p] = merger != nullptr && merger->LatestTakesPrecedence();
      }
      const auto reply =
          ArtPollReply({static_cast<std::uint8_t>(ip >> 24), static_cast<std::uint8_t>(ip >> 16),
                        static_cast<std::uint8_t>(ip >> 8), static_cast<std::uint8_t>(ip)},
                       answers_[i], static_cast<std::uint8_t>(i + 1), "USB transmitter",
                       "USB transmitter", status);
      socket.SendTo(reply, datagram.From, ArtNetPort);
    }
    return;
  }
  if (const auto* reply = std::get_if<ArtPollReplyName>(&*packet)) {
    auto it = std::find_if(names_.begin(), names_.end(),
                           [&](const Name& n) { return n.Address == datagram.From; });
    // A new sender takes the slots in turn, so with eight slots the ninth address overwrites the
    // first. A known sender is updated where it stands and uses up no slot.
    if (it == names_.end())
      it = names_.begin() + static_cast<std::ptrdiff_t>(nextName_++ % names_.size());
    *it = {datagram.From, {}};
    // The entry was just zeroed and at most 17 of its 18 characters are filled, so the text stays
    // zero-terminated, as its use as a C string below requires.
    std::copy_n(reply->ShortName.begin(), std::min(reply->ShortName.size(), it->Text.size() - 1),
                it->Text.begin());
    return;
  }
  const ArtDmx& dmx = std::get<ArtDmx>(*packet);
  const auto place = PlaceOf(dmx.PortAddress);
  if (!place) return;
  SourceMerger& merger = mergers_[*place];
  SourceKey key{};
  // A source is identified by its IPv4 address alone: the high byte goes to key[0], the low byte
  // to key[3], and the rest stays zero so that equal addresses give equal keys.
  for (int i = 0; i < 4; ++i)
    key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(datagram.From >> (24 - 8 * i));
  // In Art-Net a sequence of 0 means that the sender does not number its frames, so no order is
  // checked.
  const auto sequence = dmx.Sequence == 0 ? std::nullopt : std::optional(dmx.Sequence);
  // Named by the short name its ArtPollReply gave, where one was heard, and its address.
  const auto name = [&] {
    std::string text = "Art-Net source ";
    const auto known = std::find_if(names_.begin(), names_.end(), [&](const Name& n) {
      return n.Address == datagram.From && n.Text[0] != '\0';
    });
    if (known != names_.end()) text += Quoted(known->Text.data()) + " at ";
    // The Port-Address also as consoles show it: Net.Sub-Net.Universe.
    const int to = universes_[*place];
    // Port-Address 291 reads "291 (1.2.3)": 291 >> 8 is 1, (291 >> 4) & 15 is 2 and 291 & 15 is 3.
    return Named(text + Ipv4Text(datagram.From),
                 "Port-Address " + std::to_string(to) + " (" + std::to_string(to >> 8) + "." +
                     std::to_string((to >> 4) & 15) + "." + std::to_string(to & 15) + ")");
  };
  // ArtDmx carries no priority, so every source enters with the same one, 0.
  Merged(*place,
         merger.ReceiveNamed(key, 0, sequence, dmx.Slots, Clock::now(), name, datagram.From));
}

}  // namespace net
