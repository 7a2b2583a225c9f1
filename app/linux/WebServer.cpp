/*
 * Serves the page beside a node and also looks after the token and the state folder that this
 * needs. WebServer returns a function that, given the node, makes the folder, reads or makes the
 * token, builds the interface and starts to listen; the hooks come last, once there is a server to
 * call. Any failure on the way is said through the node and returns null. Afterwards requests go
 * to Interface.Answer, and changes in the node reach the browsers through OnSeen and a timer.
 */
#include "app/linux/WebServer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "app/KeptPatches.h"
#include "app/WebInterface.h"
#include "net/HttpServer.h"
#include "net/Ipv4Interfaces.h"
#include "net/Timer.h"

namespace {

// The token a change needs: made once, readable by the node's user alone (and root), so that
// whoever may read it may steer the node.
std::string Token(const std::string& path, std::string& error) {
  std::array<char, 64> text{};
  const int existing = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (existing >= 0) {
    const ssize_t count = ::read(existing, text.data(), text.size());
    ::close(existing);
    // Only a full 64 bytes are taken as a token, so a file cut short by a failed write is made
    // anew at the next start.
    if (count == 64) return std::string(text.data(), 64);
  }
  std::array<unsigned char, 32> random{};
  // A short count is treated like a failure: the rest of the array would still be zeros, and the
  // token easier to guess.
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    error = std::string("no random numbers: ") + std::strerror(errno);
    return {};
  }
  static constexpr char Digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < random.size(); ++i) {
    // The high half of the byte comes first: 0x3C becomes "3c", at places 2i and 2i + 1.
    text[2 * i] = Digits[random[i] >> 4];
    text[2 * i + 1] = Digits[random[i] & 15];
  }
  ::unlink(path.c_str());
  // The old file was unlinked because O_EXCL refuses an existing one. A new file is what makes
  // mode 0600 hold, and a link put at this path is not followed.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0 || ::write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    error = path + ": " + std::strerror(errno);
    if (file >= 0) ::close(file);
    return {};
  }
  ::close(file);
  return std::string(text.data(), text.size());
}

// The names that a browser on this computer or the venue's network may use for it.
bool OwnHost(const std::string& host, std::uint32_t servedAt) {
  if (host == "localhost" || host == "::1") return true;
  if (const auto address = net::ParseIpv4(host)) {
    if (*address >> 24 == 127 || *address == servedAt) return true;
    for (const net::Ipv4Interface& i : net::Ipv4Interfaces()) {
      if (i.Address == *address) return true;
    }
    // A numeric host ends here and is never compared with the computer's name.
    return false;
  }
  std::array<char, 256> name{};
  // The last byte is held back and stays zero, which ends the string whatever gethostname does
  // with a long name.
  if (::gethostname(name.data(), name.size() - 1) != 0) return false;
  std::string own = name.data();
  for (char& c : own)
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  // For a computer called "Node" both "node" and "node.local" match; `host` is expected in lower
  // case already.
  return host == own || host == own + ".local";
}

// The server and what it serves, for as long as the node runs. Changes are sent to the browsers
// that watch at most ten times a second, and only while one watches.
struct Served {
  explicit Served(WebInterface interface) : Interface(std::move(interface)) {}
  WebInterface Interface;
  std::unique_ptr<net::HttpServer> Server;
  bool Due = false;
  // Due is cleared before the status is sent, so the next change can start the timer again. The
  // status is taken now, not when the change came, and so holds everything since.
  net::Timer Publish{[this] {
    Due = false;
    Server->Publish(Interface.Status());
  }};
};

}  // namespace

std::string StateDirectory() {
  if (const char* state = std::getenv("STATE_DIRECTORY"); state != nullptr && *state != '\0') {
    const std::string first = state;  // the first of a colon-separated list
    // Without a colon, find gives npos and substr returns the whole string.
    return first.substr(0, first.find(':'));
  }
  std::string base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    // Empty means that no folder is known; WebServer then declines to serve the page.
    return {};
  }
  return base + "/usb-transmitter";
}

NodeCompanion WebServer(const CommandLine& options, const std::string& stateDirectory) {
  // An empty companion, not one that returns null: without --http there is nothing to call.
  if (!options.Http) return {};
  const CommandLine::HttpAt at = *options.Http;
  return [at, stateDirectory](Node& node) -> std::shared_ptr<void> {
    const std::string where = net::Ipv4Text(at.Address) + ":" + std::to_string(at.Port);
    if (stateDirectory.empty()) {
      node.Say("cannot serve the page: there is no folder to keep its token in.");
      return nullptr;
    }
    ::mkdir(stateDirectory.c_str(), 0700);
    std::string error;
    const std::string tokenPath = stateDirectory + "/token";
    // The result of mkdir above is not looked at, as the folder usually exists. If it could not be
    // made, opening the token file fails here and `error` says why.
    std::string token = Token(tokenPath, error);
    if (token.empty()) {
      node.Say("cannot serve the page: " + error);
      return nullptr;
    }
    const std::string keptPath = stateDirectory + "/patches";
    WebInterface::Setup setup{
        std::move(token),
        [at](std::string_view host) { return OwnHost(std::string(host), at.Address); },
        [keptPath](const std::vector<Patch>& patches) {
          return SaveKeptPatches(keptPath, patches);
        },
        where, tokenPath};
    auto served = std::make_shared<Served>(WebInterface(node, std::move(setup)));
    // Served owns Server, and Server keeps these callbacks; a shared pointer in them would keep
    // Served alive for good. The plain one is valid for as long as the caller holds what is
    // returned.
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
      // The order matters: exchange sets Due, and only the timer clears it. Were it set with no
      // stream open, the timer would not start and later changes would never be sent.
      if (s->Server->Streams() == 0 || std::exchange(s->Due, true)) return;
      s->Publish.Start(std::chrono::milliseconds(100));
    };
    node.Say("serving the page at http://" + where + "/; a patch from it needs the token in " +
             tokenPath + ".");
    // The caller gets it as shared_ptr<void>, which still destroys a Served when the last owner
    // lets go.
    return served;
  };
}
