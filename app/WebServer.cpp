#include "app/WebServer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "app/StateFiles.h"
#include "app/WebInterface.h"
#include "net/HttpServer.h"
#include "net/InterfaceWatch.h"
#include "net/Ipv4Interfaces.h"
#include "net/Timer.h"

namespace {

// The names that a browser on this computer or the venue's network may use for it.
bool OwnHost(const std::string& host, std::uint32_t servedAt) {
  if (host == "localhost" || host == "::1") return true;
  if (const auto address = net::ParseIpv4(host)) {
    if (*address >> 24 == 127 || *address == servedAt) return true;
    for (const net::Ipv4Interface& i : net::Ipv4Interfaces()) {
      if (i.Address == *address) return true;
    }
    return false;
  }
  const std::string own = ThisHostName();
  // Without the test for empty, a failed lookup of the name would let an empty host or ".local"
  // through.
  return !own.empty() && (host == own || host == own + ".local");
}

// Whether this computer has `address` now: loopback and "every address" it always has.
bool HasAddress(std::uint32_t address) {
  if (address == 0 || address >> 24 == 127) return true;
  const auto interfaces = net::Ipv4Interfaces();
  return std::any_of(interfaces.begin(), interfaces.end(),
                     [address](const net::Ipv4Interface& i) { return i.Address == address; });
}

// The server and what it serves, for as long as the node runs. Changes are sent to the browsers
// that watch at most ten times a second, and only while one watches.
struct Served {
  explicit Served(WebInterface interface) : Interface(std::move(interface)) {}
  WebInterface Interface;
  std::unique_ptr<net::HttpServer> Server;
  // Where the page's address is not up yet (DHCP at boot): followed, to say when it comes and goes.
  std::unique_ptr<net::InterfaceWatch> Addresses;
  bool Up = true;
  bool Due = false;
  net::Timer Publish{[this] {
    Due = false;
    Server->Publish(Interface.Status());
  }};
};

}  // namespace

NodeCompanion WebServer(const CommandLine& options, StateFolder& state) {
  if (!options.Http) return {};
  const CommandLine::HttpAt at = *options.Http;
  return [at, &state](Node& node) -> std::shared_ptr<void> {
    const std::string where = net::Ipv4Text(at.Address) + ":" + std::to_string(at.Port);
    if (!state.Refused().empty()) {
      node.Say("cannot serve the page: its token is kept in the state folder, and " +
               state.Refused() + ".");
      return nullptr;
    }
    std::string error;
    std::string mended;
    const std::string tokenPath = state.Directory() + "/token";
    std::string token = Token(tokenPath, error, mended);
    if (!mended.empty()) node.Say(mended);
    if (token.empty()) {
      node.Say("cannot serve the page: " + error);
      return nullptr;
    }
    WebInterface::Setup setup{
        std::move(token),
        [at](std::string_view host) { return OwnHost(std::string(host), at.Address); },
        [&state](const std::vector<Patch>& patches) { return state.Keep(patches); }, where,
        tokenPath};
    auto served = std::make_shared<Served>(WebInterface(node, std::move(setup)));
    Served* s = served.get();
    s->Server = net::HttpServer::Listen(
        at.Address, at.Port, [s](const net::HttpRequest& r) { return s->Interface.Answer(r); },
        "/json/events", error);
    if (!s->Server) {
      node.Say("cannot serve the page at " + where + ": " + error + ".");
      return nullptr;
    }
    s->Server->FirstEvent = [s] { return s->Interface.Status(); };
    node.OnSeen = [s] {
      if (s->Server->Streams() == 0 || std::exchange(s->Due, true)) return;
      s->Publish.Start(std::chrono::milliseconds(100));
    };
    const std::string serving = "serving the page at http://" + where +
                                "/; a patch from it needs the token in " + tokenPath + ".";
    s->Up = HasAddress(at.Address);
    if (s->Up) {
      node.Say(serving);
    } else {
      node.Say("the page is served at http://" + where + "/ once this computer has " +
               net::Ipv4Text(at.Address) +
               ", which it has not yet; the transmitters are driven "
               "meanwhile.");
    }
    if (at.Address != 0 && at.Address >> 24 != 127) {
      s->Addresses = std::make_unique<net::InterfaceWatch>([s, &node, at, serving] {
        const bool up = HasAddress(at.Address);
        if (up == std::exchange(s->Up, up)) return;
        node.Say(up ? serving
                    : "this computer no longer has " + net::Ipv4Text(at.Address) +
                          ": the page is served there again once it comes back.");
      });
    }
    return served;
  };
}
