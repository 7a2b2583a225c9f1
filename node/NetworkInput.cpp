/*
 * Opens the sACN and Art-Net receivers that the routes call for and hands their merged universes
 * to the keys that take them. SetRoutes turns the routes into one table per protocol; a receiver
 * reports a change by place, and Send looks that place up in the table. With a bind name, the
 * receivers exist only while it leads to an interface: InterfacesChanged closes and reopens them
 * as it moves. The state to keep straight is listening_, whether receivers may be open, and
 * started_, whether joins are news.
 */
#include "node/NetworkInput.h"

#include <algorithm>
#include <cstdio>

#include "node/Lines.h"
#include "protocol/ArtNetPacket.h"
#include "protocol/E131Packet.h"

namespace {

// The result is always false, so that a caller can report and fail in one return.
bool CannotListen(int port, const char* protocol, const std::string& cause) {
  std::fprintf(stderr, "%s: cannot listen for %s on UDP port %d: %s.\n", ProgramName(), protocol,
               port, cause.c_str());
  return false;
}

// Two empty values are the same. The name is not compared, as only the address and index matter to
// the sockets.
bool SameInterface(const std::optional<net::Ipv4Interface>& a,
                   const std::optional<net::Ipv4Interface>& b) {
  return a.has_value() == b.has_value() &&
         (!a || (a->Address == b->Address && a->Index == b->Index));
}

}  // namespace

// Universes, To and Latest run in parallel, one place per universe. If keys A and B both take
// universe 1 and only B asks for latest, there is one place with both keys and Latest true, for A
// as well.
void NetworkInput::Routes::Add(int universe, Key to, bool latest) {
  const auto it = std::find(Universes.begin(), Universes.end(), universe);
  if (it != Universes.end()) {
    const auto place = static_cast<std::size_t>(it - Universes.begin());
    auto& keys = To[place];
    if (std::find(keys.begin(), keys.end(), to) == keys.end()) keys.push_back(to);
    if (latest) Latest[place] = true;
    return;
  }
  Universes.push_back(universe);
  To.push_back({to});
  Latest.push_back(latest);
}

void NetworkInput::Send(const Routes& routes, net::Protocol protocol, std::size_t place,
                        const net::SourceMerger& merge) {
  for (const Key to : routes.To[place])
    deliver_(to, protocol, routes.Universes[place], merge);
}

void NetworkInput::SetRoutes(const std::vector<Route>& routes) {
  sacnRoutes_ = {};
  artnetRoutes_ = {};
  for (const auto& [to, patch, latest] : routes) {
    for (const Take& take : patch.Takes) {
      (take.From == net::Protocol::Sacn ? sacnRoutes_ : artnetRoutes_)
          .Add(take.Universe, to, latest);
    }
  }
}

// No receiver is told of universes here, so the routes may differ in keys and flags but must yield
// the same universes in the same order. Otherwise a reported place would point at another
// universe's keys.
void NetworkInput::Merging(const std::vector<Route>& routes) {
  SetRoutes(routes);
  ApplyMerging();
}

// Runs after a receiver opens and after the routes change; one that is not open is skipped and
// gets its flags when it opens.
void NetworkInput::ApplyMerging() {
  const auto apply = [](net::UniverseReceiver* receiver, const Routes& routes) {
    if (receiver == nullptr) return;
    for (std::size_t place = 0; place < routes.Universes.size(); ++place)
      receiver->SetLatestTakesPrecedence(routes.Universes[place], routes.Latest[place]);
  };
  apply(sacn_.get(), sacnRoutes_);
  apply(artnet_.get(), artnetRoutes_);
}

bool NetworkInput::Listen(const std::vector<Route>& routes,
                          const std::optional<std::string>& bind) {
  SetRoutes(routes);
  bind_ = bind;
  // Without a universe to take there is no watch either, and Repatch knows by the null watch_ that
  // this setup is still to do.
  if (sacnRoutes_.Universes.empty() && artnetRoutes_.Universes.empty()) return true;
  watch_ = std::make_unique<net::InterfaceWatch>([this] { InterfacesChanged(); });
  if (bind_) bound_ = net::FindInterface(*bind_);
  const bool opened = bind_ && !bound_ ? Waiting() : Open(bound_);
  // Set only after Open, whose joins call OnJoin at once; set earlier, it would log each interface
  // present at the start.
  started_ = true;
  return opened;
}

bool NetworkInput::Repatch(const std::vector<Route>& routes) {
  SetRoutes(routes);
  if (!watch_) {
    watch_ = std::make_unique<net::InterfaceWatch>([this] { InterfacesChanged(); });
    if (bind_) bound_ = net::FindInterface(*bind_);
    listening_ = !bind_ || bound_;
    started_ = true;
  }
  if (!listening_) return true;  // opened once the bound interface comes
  bool opened = true;
  if (sacnRoutes_.Universes.empty()) {
    sacn_.reset();
  } else if (sacn_) {
    // A receiver that is already open is given the new list and not replaced.
    sacn_->Serve(sacnRoutes_.Universes);
  } else {
    opened = OpenSacn(bound_);
  }
  if (artnetRoutes_.Universes.empty()) {
    artnet_.reset();
  } else if (artnet_) {
    artnet_->Serve(artnetRoutes_.Universes);
  } else {
    // OpenArtNet stands first so that it runs even when sACN has failed; the other way round, &&
    // would skip it.
    opened = OpenArtNet(bound_) && opened;
  }
  ApplyMerging();
  return opened;
}

// Brings one key up to date from the merges as they stand, without waiting for a change. A
// universe without sources sends nothing.
void NetworkInput::Resend(Key key) {
  const auto send = [&](const net::UniverseReceiver* receiver, const Routes& routes,
                        net::Protocol protocol) {
    if (receiver == nullptr) return;
    for (std::size_t place = 0; place < routes.Universes.size(); ++place) {
      const auto& to = routes.To[place];
      const net::SourceMerger* merger = receiver->MergerOf(routes.Universes[place]);
      if (merger != nullptr && merger->SourceCount() > 0 &&
          std::find(to.begin(), to.end(), key) != to.end())
        deliver_(key, protocol, routes.Universes[place], *merger);
    }
  };
  send(sacn_.get(), sacnRoutes_, net::Protocol::Sacn);
  send(artnet_.get(), artnetRoutes_, net::Protocol::ArtNet);
}

// Null when that protocol is not open. The merger belongs to the receiver, so the pointer must not
// be kept across a Repatch or a change of interfaces.
const net::SourceMerger* NetworkInput::Merge(net::Protocol protocol, int universe) const {
  const net::UniverseReceiver* receiver =
      protocol == net::Protocol::Sacn ? static_cast<const net::UniverseReceiver*>(sacn_.get())
                                      : static_cast<const net::UniverseReceiver*>(artnet_.get());
  return receiver != nullptr ? receiver->MergerOf(universe) : nullptr;
}

// Counts per universe: a console that sends two of the universes counts twice.
std::size_t NetworkInput::SourceCount() const {
  std::size_t count = 0;
  for (const net::UniverseReceiver* receiver :
       {static_cast<const net::UniverseReceiver*>(sacn_.get()),
        static_cast<const net::UniverseReceiver*>(artnet_.get())}) {
    if (receiver == nullptr) continue;
    for (const int universe : receiver->Universes())
      count += receiver->MergerOf(universe)->SourceCount();
  }
  return count;
}

// Waiting counts as success, so Listen does not fail because the interface is still absent. Needs
// bind_ to be set.
bool NetworkInput::Waiting() {
  std::fprintf(stderr, "%s: waiting for %s.\n", ProgramName(), bind_->c_str());
  return true;
}

// Leaves the route tables alone: they still say whom to tell here, and a later Open builds the
// receivers from them.
void NetworkInput::Close() {
  listening_ = false;
  sacn_.reset();
  artnet_.reset();
  // Their sources went with them: what else sends decides, or the last look holds.
  const net::SourceMerger none(0, {});
  for (std::size_t place = 0; place < sacnRoutes_.Universes.size(); ++place)
    Send(sacnRoutes_, net::Protocol::Sacn, place, none);
  for (std::size_t place = 0; place < artnetRoutes_.Universes.size(); ++place)
    Send(artnetRoutes_, net::Protocol::ArtNet, place, none);
}

// A refused sACN port leaves Art-Net unopened. listening_ is true all the same, so the next
// Repatch tries whichever receiver is missing.
bool NetworkInput::Open(const std::optional<net::Ipv4Interface>& bind) {
  listening_ = true;
  return OpenSacn(bind) && OpenArtNet(bind);
}

void NetworkInput::TellSources(net::UniverseReceiver& receiver) {
  receiver.OnSource = [this](const std::string& name, bool present) {
    if (OnSource) OnSource(name, present);
  };
  receiver.OnTurnedAway = [this](const std::string& name) {
    if (OnTurnedAway) OnTurnedAway(name);
  };
}

bool NetworkInput::OpenSacn(const std::optional<net::Ipv4Interface>& bind) {
  std::string error;
  if (!sacnRoutes_.Universes.empty()) {
    sacn_ = net::SacnReceiver::Listen(sacnRoutes_.Universes, bind, error);
    if (!sacn_) return CannotListen(net::E131Port, "sACN", error);
    sacn_->OnLevels = [this](std::size_t place, const net::SourceMerger& merge) {
      Send(sacnRoutes_, net::Protocol::Sacn, place, merge);
    };
    TellSources(*sacn_);
    sacn_->OnJoin = [this](const net::Ipv4Interface& on, const std::string& refusal) {
      // The interfaces there at start go without saying; later ones, and refusals, are news.
      if (refusal.empty() && !started_) return;
      const std::string where = on.Name + " (" + net::Ipv4Text(on.Address) + ")";
      if (refusal.empty()) {
        std::fprintf(stderr, "%s: joined the sACN %s on %s.\n", ProgramName(),
                     sacnRoutes_.Universes.size() == 1 ? "group" : "groups", where.c_str());
      } else {
        std::fprintf(stderr, "%s: cannot join the sACN group on %s: %s.\n", ProgramName(),
                     where.c_str(), refusal.c_str());
      }
    };
    // Has to follow the setting of OnJoin, since it joins at once and a refusal is told only
    // there.
    sacn_->FollowInterfaces(bind ? std::vector{*bind} : net::Ipv4Interfaces());
    ApplyMerging();
  }
  return true;
}

bool NetworkInput::OpenArtNet(const std::optional<net::Ipv4Interface>& bind) {
  std::string error;
  if (!artnetRoutes_.Universes.empty()) {
    artnet_ = net::ArtNetReceiver::Listen(artnetRoutes_.Universes, bind, error);
    if (!artnet_) return CannotListen(net::ArtNetPort, "Art-Net", error);
    // Taken as it is now, unlike Failsafe below, which is looked up at each call; Browser must
    // therefore be set before the receiver opens.
    artnet_->Browser = Browser;
    artnet_->Failsafe = [this](int portAddress) {
      return Failsafe ? Failsafe(portAddress) : net::ArtPollReplyStatus::Failsafe::Hold;
    };
    artnet_->OnLevels = [this](std::size_t place, const net::SourceMerger& merge) {
      Send(artnetRoutes_, net::Protocol::ArtNet, place, merge);
    };
    TellSources(*artnet_);
    ApplyMerging();
  }
  return true;
}

void NetworkInput::InterfacesChanged() {
  if (!bind_) {
    // Unbound sockets listen at any address, so only the group memberships have to follow; Art-Net
    // needs nothing here.
    if (sacn_) sacn_->FollowInterfaces(net::Ipv4Interfaces());
    return;
  }
  // Bound: listen where the name leads now, and nowhere while it leads nowhere.
  const std::optional<net::Ipv4Interface> now = net::FindInterface(*bind_);
  // News about other interfaces ends here, so that the open sockets and their sources are kept.
  if (SameInterface(now, bound_)) return;
  Close();
  bound_ = now;
  if (!bound_) {
    Waiting();
    return;
  }
  std::fprintf(stderr, "%s: listening at %s (%s).\n", ProgramName(), bound_->Name.c_str(),
               net::Ipv4Text(bound_->Address).c_str());
  Open(bound_);  // a port that cannot be had now is said, and tried again at the next change
}
