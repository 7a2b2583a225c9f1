#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Node.h"
#include "net/HttpServer.h"

// What the node shows and takes over HTTP: the page, its data as JSON, and patching.
//   GET  /                 the page
//   GET  /json/status      transmitters, universes and their sources and levels, the node
//   GET  /json/events      the same, as a server-sent event after each change
//   POST /json/patch       a form: transmitter=<port>&inputs=<inputs as --patch takes them>,
//                          with the node's token in the X-Token header
// Reading needs nothing; a change needs the token. A request whose Host is not a name of this
// computer is refused, so that a page of another site cannot steer the node through a browser.
class WebInterface {
 public:
  struct Setup {
    std::string Token;                                   // the secret a change needs
    std::function<bool(std::string_view host)> OwnHost;  // a name or address of this computer
    // Keeps the node's patches for the next run; an empty answer when kept, else why not.
    std::function<std::string(const std::vector<Patch>& patches)> Keep;
    std::string Address;    // where the page is served, "127.0.0.1:8512"
    std::string TokenPath;  // where an administrator reads the token
  };

  WebInterface(Node& node, Setup setup);

  net::HttpResponse Answer(const net::HttpRequest& request);
  std::string Status() const;

 private:
  net::HttpResponse Patch(const net::HttpRequest& request);

  Node& node_;
  Setup setup_;
};

// The Host header's name without its port, in lower case: "[::1]:8512" is "::1", "Node.local:80"
// "node.local", "localhost." "localhost", "[::ffff:127.0.0.1]" "127.0.0.1". None where the header
// holds what a host name cannot (RFC 3986, section 3.2.2).
std::optional<std::string> HostName(std::string_view host);
// `text` as a JSON string, quoted; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);
