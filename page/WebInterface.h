#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HttpServer.h"
#include "node/Node.h"

// What the node shows and takes over HTTP: the page, its data as JSON, and patching.
//   GET  /                 the page
//   GET  /json/status      each transmitter's port: its levels as sent and the source of each
//                          channel; the universes and their sources; the node
//   GET  /json/events      the same, as a server-sent event after each change
//   POST /json/patch       a form: transmitter=<port>&inputs=<inputs as --patch takes them>,
//                          with the node's token in the X-Token header
//   POST /json/port        a form: transmitter=<port> and loss=<as --loss takes it>,
//                          park=<as --park takes it> or look=record|forget; the token too
//   POST /json/console     a form: transmitter=<port> and take, release, line (a keypad line),
//                          levels (faders) or check (ConsoleRequest); the token too
//   POST /json/pair        with the token: this browser may steer from now on, by an HttpOnly,
//                          SameSite=Strict cookie that the node keeps in its state folder
//   POST /json/revoke      no browser may steer any more, until paired again
//   GET  /json/me          whether this browser may steer
// Reading needs nothing (with Private, what a change needs); a change needs the token, and with
// LookOnly a client on this computer. A
// request whose Host is not a name of this computer (or one the options give) is refused, so that
// a page of another site cannot steer the node through a browser.
// It reads the node's view and asks the node for changes: it keeps nothing of its own.
class WebInterface {
 public:
  struct Setup {
    std::string Token;                                   // the secret a change needs
    std::function<bool(std::string_view host)> OwnHost;  // a name or address of this computer
    std::string Address;                                 // where the page is served
    std::string TokenPath;                               // where an administrator reads the token
    std::string Names;  // the names it answers to, in words, for a browser that used another
    // Changes only from this computer (--look-only): `Local` says which addresses are its own.
    bool LookOnly = false;
    std::function<bool(std::uint32_t address)> Local;
    // The browsers given the right to steer, by the secret that each one's cookie carries; kept
    // by `KeepBrowsers` as they change (an answer of why not, empty when kept). `NewSecret` makes
    // one.
    std::vector<std::string> Browsers;
    std::function<std::string(const std::vector<std::string>& browsers)> KeepBrowsers;
    std::function<std::string()> NewSecret;
    // Reading too needs a paired browser or the token (--private); the page itself, /json/me and
    // /json/pair stay open, so that a browser can be paired.
    bool Private = false;
    bool Secure = false;  // served over HTTPS: the cookie goes nowhere else
  };
  // At most this many browsers may steer: a new one takes the place of the one paired first.
  static constexpr std::size_t MaxBrowsers = 32;

  WebInterface(Node& node, Setup setup);

  net::HttpResponse Answer(const net::HttpRequest& request);
  std::string Status() const;

 private:
  net::HttpResponse Page(const net::HttpRequest& request);
  net::HttpResponse Patch(const net::HttpRequest& request);
  net::HttpResponse Port(const net::HttpRequest& request);
  net::HttpResponse Console(const net::HttpRequest& request);
  net::HttpResponse Pair(const net::HttpRequest& request);
  net::HttpResponse Revoke(const net::HttpRequest& request);
  net::HttpResponse Me(const net::HttpRequest& request);
  // Whether the request carries the cookie of a browser that may steer.
  bool Paired(const net::HttpRequest& request) const;
  // Whether the request may read the node's view: always, unless Private.
  bool MayLook(const net::HttpRequest& request) const;
  std::string CookieAttributes() const;
  // Why a change is refused for want of the token; none when the request has it.
  std::optional<net::HttpResponse> WithoutToken(const net::HttpRequest& request) const;
  net::HttpResponse Json(const net::HttpRequest& request);

  Node& node_;
  Setup setup_;
};
