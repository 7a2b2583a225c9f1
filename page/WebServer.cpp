#include "page/WebServer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <utility>

#include "http/HttpServer.h"
#include "http/Tls.h"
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

  bool Listen(std::uint32_t address, std::uint16_t port, std::string& error,
              const net::TlsCredentials* tls) {
    server_ = net::HttpServer::Listen(
        address, port, [this](const net::HttpRequest& r) { return interface_.Answer(r); },
        "/json/events", error, tls);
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

// A file the options name, read whole (through links: a certificate's files often are), or none.
std::optional<std::string> ReadGiven(const std::string& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text;
  std::array<char, 4096> chunk;
  while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    if (text.size() > limit) return std::nullopt;
  }
  return text;
}

// The page's certificate and its key: the files the options name, or the state folder's, made
// there at the first start for this computer's names and addresses. A file of the folder's that
// cannot be read, or one of the two alone, is never made anew over: the page is then not served,
// and the line says why. `where` says where they are.
std::optional<net::TlsCredentials> Credentials(const PageOptions& options, StateFolder& state,
                                               Node& node, std::string& where) {
  constexpr std::size_t Limit = 64 * 1024;
  if (!options.CertificatePath.empty()) {
    const auto certificate = ReadGiven(options.CertificatePath, Limit);
    const auto key = ReadGiven(options.KeyPath, Limit);
    if (!certificate || !key) {
      node.Say(
          "cannot serve the page: " + (certificate ? options.KeyPath : options.CertificatePath) +
          " cannot be read, or holds more than a certificate's file does.");
      return std::nullopt;
    }
    where = options.CertificatePath;
    return net::TlsCredentials{*certificate, *key};
  }
  const std::string certificatePath = state.Directory() + "/certificate.pem";
  const std::string keyPath = state.Directory() + "/key.pem";
  where = certificatePath;
  const StateFile certificate = ReadStateFile(certificatePath, Limit);
  const StateFile key = ReadStateFile(keyPath, Limit);
  for (const StateFile* file : {&certificate, &key}) {
    if (!file->Why.empty()) {
      node.Say("cannot serve the page over HTTPS: " + file->Why + ".");
      return std::nullopt;
    }
  }
  if (certificate.Text && key.Text) return net::TlsCredentials{*certificate.Text, *key.Text};
  if (certificate.Text || key.Text) {
    node.Say("cannot serve the page over HTTPS: " + (key.Text ? keyPath : certificatePath) +
             " is there without " + (key.Text ? certificatePath : keyPath) +
             "; the node makes neither anew over the other. Remove it, or give "
             "--https-certificate and --https-key.");
    return std::nullopt;
  }
  std::vector<std::string> names = options.Names;
  if (const std::string own = ThisHostName(); !own.empty()) {
    names.insert(names.begin(), {own, own + ".local"});
  }
  names.emplace_back("localhost");
  std::vector<std::uint32_t> addresses{0x7F000001};
  if (options.Address != 0 && options.Address >> 24 != 127) addresses.push_back(options.Address);
  for (const net::Ipv4Interface& i : net::Ipv4Interfaces()) {
    if (std::find(addresses.begin(), addresses.end(), i.Address) == addresses.end())
      addresses.push_back(i.Address);
  }
  std::string error;
  const auto made = net::MakeCertificate(names, addresses, error);
  if (!made) {
    node.Say("cannot serve the page over HTTPS: no certificate could be made: " + error + ".");
    return std::nullopt;
  }
  // The key first: a certificate is never left without it.
  for (const auto& [path, text] :
       {std::pair{keyPath, made->Key}, {certificatePath, made->Certificate}}) {
    if (const std::string why = WriteStateFile(path, text); !why.empty()) {
      node.Say("cannot serve the page over HTTPS: " + why + ".");
      return std::nullopt;
    }
  }
  node.Say("made the page's certificate, for " + std::to_string(names.size()) + " names and " +
           std::to_string(addresses.size()) + " addresses, in " + certificatePath + ".");
  return made;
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
      [] { return RandomSecret(); },
      options.Private,
      options.Https};
  std::optional<net::TlsCredentials> tls;
  std::string certificate;  // its fingerprint, and where it is
  if (options.Https) {
    std::string path;
    tls = Credentials(options, state, node, path);
    if (!tls) return nullptr;
    const std::string fingerprint = net::Fingerprint(*tls, error);
    if (fingerprint.empty()) {
      node.Say("cannot serve the page over HTTPS: " + path + ": " + error + ".");
      return nullptr;
    }
    certificate = " (its certificate " + path + ", SHA-256 fingerprint " + fingerprint + ")";
  }
  auto served = std::make_unique<Served>(node, WebInterface(node, std::move(setup)));
  if (!served->Listen(address, port, error, tls ? &*tls : nullptr)) {
    node.Say("cannot serve the page at " + where + ": " + error + ".");
    return nullptr;
  }
  const std::string scheme = options.Https ? "https://" : "http://";
  const std::string serving = "serving the page at " + scheme + where + "/" + certificate +
                              "; a patch from it needs the token in " + tokenPath + ".";
  served->Up = HasAddress(address);
  if (served->Up) {
    node.Say(serving);
  } else {
    node.Say("the page is served at " + scheme + where + "/ once this computer has " +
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
