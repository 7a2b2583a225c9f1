#include "page/WebServer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "http/HttpServer.h"
#include "loop/InterfaceWatch.h"
#include "loop/Ipv4Interfaces.h"
#include "loop/Timer.h"
#include "page/WebInterface.h"
#include "state/StateFiles.h"

namespace {

// The names that a browser on this computer or the venue's network may use for it.
bool OwnHost(const std::string& host, std::uint32_t servedAt,
             const std::vector<std::string>& names) {
  if (host == "localhost" || host == "::1") return true;
  if (std::find(names.begin(), names.end(), host) != names.end()) return true;
  if (const auto address = net::ParseIpv4(host)) {
    if (*address >> 24 == 127 || *address == servedAt) return true;
    for (const net::Ipv4Interface& i : net::Ipv4Interfaces()) {
      if (i.Address == *address) return true;
    }
    return false;
  }
  const std::string own = ThisHostName();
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
// that watch at most ten times a second, and what ages (time running, last heard) once a second,
// only while one watches: with nobody watching, no timer runs.
class Served final : public PageServer {
 public:
  Served(Node& node, WebInterface interface) : node_(node), interface_(std::move(interface)) {
    watching_ = node_.Watch([this](Change) {
      if (server_ == nullptr || server_->Streams() == 0 || std::exchange(due_, true)) return;
      publish_.Start(std::chrono::milliseconds(100));
    });
  }
  ~Served() override { node_.Unwatch(watching_); }

  bool Listen(std::uint32_t address, std::uint16_t port, std::string& error) {
    server_ = net::HttpServer::Listen(
        address, port, [this](const net::HttpRequest& r) { return interface_.Answer(r); },
        "/json/events", error);
    if (!server_) return false;
    server_->FirstEvent = [this] {
      if (!std::exchange(ageing_, true)) age_.Start(Age);
      return interface_.Status();
    };
    return true;
  }
  // Where the page's address is not up yet (DHCP at boot): followed, to say when it comes and goes.
  std::unique_ptr<net::InterfaceWatch> Addresses;
  bool Up = true;

 private:
  static constexpr std::chrono::seconds Age{1};
  Node& node_;
  WebInterface interface_;
  std::unique_ptr<net::HttpServer> server_;
  std::size_t watching_ = 0;
  bool due_ = false;
  bool ageing_ = false;
  net::Timer publish_{[this] {
    due_ = false;
    server_->Publish(interface_.Status());
  }};
  net::Timer age_{[this] {
    if (server_->Streams() == 0) {
      ageing_ = false;
      return;
    }
    if (!due_) server_->Publish(interface_.Status());
    age_.Start(Age);
  }};
};

// The browsers that may steer, a secret a line, as the page kept them; lines that are not one
// are left out, and said.
std::vector<std::string> KeptBrowsers(const std::string& path, Node& node) {
  const StateFile file = ReadStateFile(path, 64 * 1024);
  if (!file.Why.empty()) node.Say("no browser may steer until paired again: " + file.Why + ".");
  std::size_t unread = 0;
  std::vector<std::string> browsers =
      ParseKeptBrowsers(file.Text.value_or(""), WebInterface::MaxBrowsers, unread);
  if (unread > 0)
    node.Say(path + ": " + std::to_string(unread) + (unread == 1 ? " line is" : " lines are") +
             " not a paired browser, and left out.");
  return browsers;
}

// Those names in words.
std::string NamesText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text.append(name).append(", ");
  const std::string own = ThisHostName();
  if (!own.empty()) text.append(own).append(", ").append(own).append(".local, ");
  return text.append("localhost and this computer's addresses");
}

}  // namespace

std::unique_ptr<PageServer> ServePage(Node& node, StateFolder& state, const PageOptions& options) {
  const std::uint32_t address = options.Address;
  const std::uint16_t port = options.Port;
  const std::string where = net::Ipv4Text(address) + ":" + std::to_string(port);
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
      [address, names = options.Names](std::string_view host) {
        return OwnHost(std::string(host), address, names);
      },
      where,
      tokenPath,
      NamesText(options.Names),
      options.LookOnly,
      [](std::uint32_t from) { return from >> 24 == 127 || (from != 0 && HasAddress(from)); },
      KeptBrowsers(state.Directory() + "/browsers", node),
      [path = state.Directory() + "/browsers"](const std::vector<std::string>& browsers) {
        std::string text;
        for (const std::string& browser : browsers)
          text.append(browser).append("\n");
        return WriteStateFile(path, text);
      },
      [] { return RandomSecret(); }};
  auto served = std::make_unique<Served>(node, WebInterface(node, std::move(setup)));
  if (!served->Listen(address, port, error)) {
    node.Say("cannot serve the page at " + where + ": " + error + ".");
    return nullptr;
  }
  const std::string serving = "serving the page at http://" + where +
                              "/; a patch from it needs the token in " + tokenPath + ".";
  served->Up = HasAddress(address);
  if (served->Up) {
    node.Say(serving);
  } else {
    node.Say("the page is served at http://" + where + "/ once this computer has " +
             net::Ipv4Text(address) +
             ", which it has not yet; the transmitters are driven "
             "meanwhile.");
  }
  if (address != 0 && address >> 24 != 127) {
    Served* s = served.get();
    served->Addresses = std::make_unique<net::InterfaceWatch>([s, &node, address, serving] {
      const bool up = HasAddress(address);
      if (up == std::exchange(s->Up, up)) return;
      node.Say(up ? serving
                  : "this computer no longer has " + net::Ipv4Text(address) +
                        ": the page is served there again once it comes back.");
    });
  }
  return served;
}
