/*
 * Turns each HTTP request into a file of the page, a JSON account of the node or a change to it.
 * Answer checks the Host header first, then finds the path in a table and calls its handler.
 * Handlers that change something begin with WithoutToken; those for patches, ports and the console
 * then parse the body, pass it to the node and turn its refusal into a status. Status reads the
 * node afresh for each answer. The list of paired browsers in setup_ is shared: Pair and Revoke
 * change it, Paired reads it.
 */
#include "page/WebInterface.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "loop/Ipv4Interfaces.h"
#include "page/ConsoleRequest.h"
#include "page/HostName.h"
#include "page/PatchRequest.h"
#include "page/WebPage.h"

namespace {

using dmx::Clock;
// In the order written: the node first, as a reader of the JSON looks for it.
using json = nlohmann::ordered_json;

long long MillisecondsSince(Clock::time_point then, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
}

// Names that senders chose may hold any bytes: what is not UTF-8 becomes U+FFFD.
std::string Text(const json& value) {
  // On one line, without indentation. The library's default handler would throw at the first such
  // byte, and one odd source name would cost the whole answer.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

net::HttpResponse Refused(int status, const std::string& why) {
  return {status, "application/json", Text({{"error", why}})};
}

// Equal in time whatever the first difference: the token is not guessed byte by byte.
bool SameSecret(std::string_view a, std::string_view b) {
  // A difference in length is noted rather than returned at once, and the loop runs over all of
  // `a`, so the time follows the length of what the request sent and not the place of the first
  // difference.
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i)
    differ |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  // An empty `b` matches nothing: where no token is set, a request without one does not pass for
  // having it.
  return differ == 0 && !b.empty();
}

// For the frame rates in the JSON: 29.97 becomes 299.7, rounds to 300 and is shown as 30.
double OneDecimal(double value) {
  return std::round(value * 10) / 10;
}

// Two digits for each channel, without separators: channel n starts at digit 2 * (n - 1), and a
// level of 255 is "ff".
std::string Hex(const dmx::Levels& levels) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex(levels.size() * 2, '0');
  for (std::size_t i = 0; i < levels.size(); ++i) {
    hex[2 * i] = Digits[levels[i] >> 4];
    hex[2 * i + 1] = Digits[levels[i] & 15];
  }
  return hex;
}

const char* StateOf(device::Claim claim) {
  switch (claim) {
    case device::Claim::Driving:
      return "driving";
    case device::Claim::AccessRefused:
      return "no access";
    case device::Claim::OtherInstance:
      return "held by another instance";
    case device::Claim::None:
      break;
  }
  return "waiting";
}

// A Port-Address holds the Net above its low 8 bits, then 4 bits of Sub-Net and 4 of Universe: 291
// is 1 * 256 + 2 * 16 + 3, so "1.2.3".
std::string NetSubUni(int portAddress) {
  return std::to_string(portAddress >> 8) + "." + std::to_string((portAddress >> 4) & 15) + "." +
         std::to_string(portAddress & 15);
}

// A source as both a port and a universe list it.
json SourceJson(const std::string& name, std::uint32_t from, int priority,
                Clock::time_point lastSeen, double framesPerSecond, Clock::time_point now) {
  return {{"name", name},
          {"address", net::Ipv4Text(from)},
          {"priority", priority},
          {"lastHeardMs", MillisecondsSince(lastSeen, now)},
          {"framesPerSecond", OneDecimal(framesPerSecond)}};
}

// Text as HTML shows it.
std::string HtmlText(std::string_view text) {
  // One pass over the input, so that the "&" of an entity just written is not escaped again.
  std::string html;
  for (const char c : text) {
    switch (c) {
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '&':
        html += "&amp;";
        break;
      case '"':
        html += "&quot;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

// The start of every transmitter's row, patched or not. Status sorts the rows by "port", so that
// key must stay in it.
json Transmitter(const device::HidDeviceInfo& info) {
  return {{"port", info.Port}, {"path", info.Path}, {"serial", info.Serial}};
}

// A port as it is: its transmitter, what it is sent and, where the device lags, what that holds;
// each channel's source, by its place in the port's list of sources.
json PortJson(const PortView& view, Clock::time_point now) {
  // The entry must have its transmitter, as it is dereferenced here without a test; Status calls
  // this only for entries that do.
  const PatchTable::Entry& entry = *view.Entry;
  json row = Transmitter(*entry.Transmitter);
  // The entry still knows its transmitter but has no claim on it. Its state and words then come
  // from the patch, not from the view.
  const bool unplugged = !entry.Claimed;
  row["inputs"] = entry.Patch.Inputs();
  json takes = json::array();
  for (const Take& take : entry.Patch.Takes) {
    takes.push_back({{"protocol", net::ProtocolName(take.From)},
                     {"universe", take.Universe},
                     {"first", take.First},
                     {"last", take.Last},
                     {"at", take.At}});
  }
  row["takes"] = std::move(takes);
  row["kept"] = entry.Kept;
  row["state"] = unplugged ? "unplugged" : StateOf(view.Claim);
  row["says"] = unplugged ? "unplugged: " + entry.Patch.Listening() + " waits for it" : view.Says;
  row["packetSize"] = view.PacketSize;
  row["loss"] = LossText(view.Port->LossBehaviour());
  row["lossSays"] = LossWords(view.Port->LossBehaviour());
  // Indexed by the value that Following() returns, so the names must stand in the order of that
  // enumeration, one for each of its values.
  static constexpr const char* Stages[] = {"starting", "live", "holding", "fading", "faded"};
  row["following"] = Stages[static_cast<std::size_t>(view.Port->Following())];
  row["park"] = ParkText(view.Port->Parked());
  row["look"] = view.Port->Look().has_value();
  row["merge"] = view.Port->LatestTakesPrecedence() ? "ltp" : "htp";
  row["console"] = view.Console;
  row["reportsWaiting"] = view.Behind.Waiting;
  row["behindMs"] = view.Behind.Since ? MillisecondsSince(*view.Behind.Since, now) : 0;
  row["levels"] = Hex(view.Port->Levels());
  if (view.Behind.Holds) {
    row["holds"] = *view.Behind.Holds;
  } else {
    // An explicit null, so that the key is there in every port's row.
    row["holds"] = nullptr;
  }
  json sources = json::array();
  // From a source's origin, as the port records it for each channel, to its place in the JSON list
  // below. There are 256 places because a channel's origin is one byte; those that no source fills
  // stay at -1.
  std::array<int, 256> index;
  index.fill(-1);
  for (std::size_t k = 0; k < view.Sources.size(); ++k) {
    const PortView::Source& s = view.Sources[k];
    // A universe that two inputs take lists its sources once.
    const auto same = std::find_if(
        view.Sources.begin(), view.Sources.begin() + k, [&](const PortView::Source& earlier) {
          return earlier.Protocol == s.Protocol && earlier.Universe == s.Universe &&
                 port::PlaceOf(earlier.Origin) == port::PlaceOf(s.Origin);
        });
    if (same != view.Sources.begin() + k) {
      // The earlier twin has its place already, so both origins lead to one row. If the third
      // source repeats the first, its channels show place 0 and no row is added.
      index[s.Origin] = index[same->Origin];
      continue;
    }
    // Taken before the row is added, when the size of the list is the place the row will get. It
    // can fall behind `k` once a repeated source has been skipped.
    index[s.Origin] = static_cast<int>(sources.size());
    const bool sacn = s.Protocol == net::Protocol::Sacn;
    json source = SourceJson(s.Name, s.From, s.Priority, s.LastSeen, s.FramesPerSecond, now);
    source["protocol"] = net::ProtocolName(s.Protocol);
    source["universe"] = sacn ? std::to_string(s.Universe) : NetSubUni(s.Universe);
    sources.push_back(std::move(source));
  }
  // -1: held, no source gives it now; -2: set by hand; -3: parked; -4: held by the console.
  json from = json::array();
  // The order of the tests decides what is shown where several hold: a channel both parked and
  // held by the console is given as -3. The index is read last, once none of the special cases
  // applies.
  for (std::size_t i = 0; i < dmx::Channels; ++i) {
    const std::uint8_t origin = view.Port->From()[i];
    from.push_back(view.Port->Parked()[i] >= 0 ? -3
                   : view.Port->Held()[i] >= 0 ? -4
                   : origin == port::ByHand    ? -2
                                               : index[origin]);
  }
  row["sources"] = std::move(sources);
  row["from"] = std::move(from);
  return row;
}

// One protocol's universes, with their sources and merge, and the transmitters they feed.
void Universes(json& list, const Node& node, net::Protocol protocol, Clock::time_point now) {
  const bool sacn = protocol == net::Protocol::Sacn;
  const auto takes = [protocol](const Patch& patch, int number) {
    return std::any_of(patch.Takes.begin(), patch.Takes.end(), [&](const Take& take) {
      return take.From == protocol && take.Universe == number;
    });
  };
  // The list comes from the patches, not from the network: a universe is shown as soon as an input
  // takes it, even with no source, and once however many inputs take it.
  std::vector<int> numbers;
  for (const PatchTable::Entry& entry : node.Patches().Entries()) {
    for (const Take& take : entry.Patch.Takes) {
      if (take.From == protocol &&
          std::find(numbers.begin(), numbers.end(), take.Universe) == numbers.end())
        numbers.push_back(take.Universe);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  for (const int number : numbers) {
    json universe = {{"protocol", sacn ? "sACN" : "Art-Net"}, {"universe", number}};
    // Net, Sub-Net and Universe, as consoles show a Port-Address.
    if (!sacn) universe["netSubUni"] = NetSubUni(number);
    json transmitters = json::array();
    for (const PatchTable::Entry& entry : node.Patches().Entries()) {
      if (!takes(entry.Patch, number)) continue;
      // A claimed entry is named by its transmitter. An unclaimed one goes by the device its patch
      // names, or as the first free one where it names none; the addition "(unplugged)" below
      // tells a transmitter that was there before from one still awaited.
      const std::string name = entry.Claimed                  ? PatchName(*entry.Transmitter)
                               : entry.Patch.DeviceId.empty() ? "the first free transmitter"
                                                              : entry.Patch.DeviceId;
      transmitters.push_back(entry.Transmitter && !entry.Claimed ? name + " (unplugged)" : name);
    }
    json sources = json::array();
    // All zero at first, so a universe without a merger still gets its full row of levels, with an
    // empty list of sources.
    dmx::Levels levels{};
    if (const net::SourceMerger* merge = node.Merge(protocol, number)) {
      levels = merge->Levels();
      merge->ForEachSource([&](const net::SourceMerger::SourceView& s) {
        sources.push_back(SourceJson(std::string(s.Name), s.From, s.Priority, s.LastSeen,
                                     s.FramesPerSecond, now));
      });
    }
    universe["transmitters"] = std::move(transmitters);
    universe["sources"] = std::move(sources);
    universe["levels"] = Hex(levels);
    list.push_back(std::move(universe));
  }
}

// What a console's request holds, from what the port sends now.
Node::Holding Holding(const ConsoleRequest& asked, const port::Port& port) {
  // One entry for each channel to change, holding a level, or nothing where the channel is to be
  // given back. Channels not listed are not touched by the request.
  Node::Holding holding;
  switch (asked.Does) {
    case ConsoleRequest::Action::Levels:
      for (const auto& [channel, level] : asked.Levels)
        holding.emplace_back(channel, level);
      break;
    case ConsoleRequest::Action::Line:
      for (const auto& [first, last] : asked.Line.Channels) {
        // Each level is worked out from what the port sends now, not from entries added before. In
        // "1 THRU 3 AND 3 + 10", channel 3 at 100 is listed twice at 126 and does not climb to
        // 152.
        for (int channel = first; channel <= last; ++channel)
          holding.emplace_back(channel, Apply(asked.Line, port.Level(channel)));
      }
      break;
    case ConsoleRequest::Action::Check:
      // The channel checked at its level; the others at 0, or given back to the network.
      for (int channel = 1; channel <= dmx::Channels; ++channel) {
        if (channel == asked.Channel) {
          holding.emplace_back(channel, asked.Level);
        } else {
          holding.emplace_back(channel,
                               asked.OthersAtZero ? std::optional<std::uint8_t>(0) : std::nullopt);
        }
      }
      break;
    // These two carry no levels. Console sends them to calls of their own, so the list stays
    // empty.
    case ConsoleRequest::Action::Take:
    case ConsoleRequest::Action::Release:
      break;
  }
  return holding;
}

}  // namespace

WebInterface::WebInterface(Node& node, Setup setup) : node_(node), setup_(std::move(setup)) {}

net::HttpResponse WebInterface::Answer(const net::HttpRequest& request) {
  // One Host, well formed (RFC 9112, section 3.2).
  const auto host = request.Hosts == 1 ? HostName(request.Host) : std::nullopt;
  if (!host) return Refused(400, "a request names its host once, in a Host header of a host name.");
  // DNS rebinding: a foreign name that leads here still names another site.
  if (!setup_.OwnHost(*host)) {
    // Scripts and the page's own requests get their refusal as JSON; any other path gets a small
    // page for a person to read.
    if (request.Path.starts_with("/json/"))
      return Refused(
          421, "this node answers only to its own names and addresses: " + setup_.Names + ".");
    // A browser that followed a name the node does not answer to is told which it does.
    return {421, "text/html; charset=utf-8",
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta "
            "name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>USB "
            "transmitter</title></head><body><h1>Not this name</h1><p>This node answers to " +
                HtmlText(setup_.Names) +
                ". Open it by one of them, or give the node this name with --http-name.</p>"
                "</body></html>\n"};
  }

  struct Route {
    std::string_view Path;
    bool Post;  // else GET and HEAD
    net::HttpResponse (WebInterface::*Answer)(const net::HttpRequest&);
  };
  // Paths are compared whole, and each has one kind of method. A new handler needs its line here;
  // without one, its path falls through to the page's files.
  static constexpr std::array<Route, 8> Routes{{
      {"/json/status", false, &WebInterface::Json},
      {"/json/events", false, &WebInterface::Json},
      {"/json/me", false, &WebInterface::Me},
      {"/json/pair", true, &WebInterface::Pair},
      {"/json/revoke", true, &WebInterface::Revoke},
      {"/json/patch", true, &WebInterface::Patch},
      {"/json/port", true, &WebInterface::Port},
      {"/json/console", true, &WebInterface::Console},
  }};
  // HEAD is answered as GET is, with the same handlers and the same body.
  const bool get = request.Method == "GET" || request.Method == "HEAD";
  for (const Route& route : Routes) {
    if (request.Path != route.Path) continue;
    // The path is known but the method is not its own, so the handler never runs: a change cannot
    // be made by a GET, which any link can cause.
    if (route.Post && request.Method != "POST") return Refused(405, "a change is sent with POST.");
    if (!route.Post && !get) return Refused(405, "only GET reads here.");
    return (this->*route.Answer)(request);
  }
  // Reached by paths outside the table. Another method is refused before the files are searched,
  // so a POST to an unknown path gets 405, not 404.
  if (!get) return Refused(405, "only GET reads here.");
  return Page(request);
}

// The files are served without asking for a token or a pairing, even with --private: a browser
// needs the page before it can pair.
net::HttpResponse WebInterface::Page(const net::HttpRequest& request) {
  for (const WebFile& file : WebFiles()) {
    if (request.Path == file.Path) return {200, std::string(file.Type), std::string(file.Content)};
  }
  // Only the first 100 characters of the path are repeated, which keeps the refusal short for an
  // overlong one.
  return Refused(404, "there is nothing at " + std::string(request.Path.substr(0, 100)) + ".");
}

net::HttpResponse WebInterface::Json(const net::HttpRequest& request) {
  if (!MayLook(request))
    return Refused(403,
                   "this node shows itself only to paired browsers (--private): open the "
                   "pairing link from its administrator, or give the token (X-Token), which "
                   "its administrator reads in " +
                       setup_.TokenPath + ".");
  return {200, "application/json", Status()};
}

bool WebInterface::MayLook(const net::HttpRequest& request) const {
  // Without --private everyone may look. With it, the token or a paired browser's cookie is
  // enough, and --look-only plays no part.
  return !setup_.Private || SameSecret(request.Token, setup_.Token) || Paired(request);
}

// Shared by Pair and Revoke: a browser replaces or drops a cookie only when name and path agree,
// so the one that clears must match the one that was set. Secure is added only on request, since a
// browser does not send such a cookie over plain HTTP.
std::string WebInterface::CookieAttributes() const {
  return setup_.Secure ? "; Path=/; HttpOnly; SameSite=Strict; Secure"
                       : "; Path=/; HttpOnly; SameSite=Strict";
}

// Nothing means the change may go ahead; otherwise the answer to send back. Each handler that
// changes something must call it before any other work.
std::optional<net::HttpResponse> WebInterface::WithoutToken(const net::HttpRequest& request) const {
  // Tested before the token, so with --look-only neither token nor pairing helps from another
  // computer. Where no Local function is set, no address counts as local.
  if (setup_.LookOnly && !(setup_.Local && setup_.Local(request.From)))
    return Refused(403, "this node takes changes only from its own computer (--look-only).");
  if (SameSecret(request.Token, setup_.Token) || Paired(request)) return std::nullopt;
  return Refused(403,
                 "a change needs a paired browser or the node's token (X-Token), which its "
                 "administrator reads "
                 "in " +
                     setup_.TokenPath + ".");
}

// Applies the settings asked for one after another: loss, park, merge, look. Each waits for the
// one before not to be refused, and the first refusal is the answer. The parser has made sure that
// at least one is asked for.
net::HttpResponse WebInterface::Port(const net::HttpRequest& request) {
  if (auto refused = WithoutToken(request)) return *refused;
  const auto parsed = ParsePortRequest(request.Body);
  if (const auto* why = std::get_if<std::string>(&parsed)) return Refused(400, *why);
  const PortRequest& asked = std::get<PortRequest>(parsed);
  PatchTable::Answer answer;
  if (asked.Loss) answer = node_.SetLoss(asked.Transmitter, *asked.Loss, "from the page");
  if (answer.Refused.empty() && asked.Park)
    answer = node_.SetPark(asked.Transmitter, *asked.Park, "from the page");
  if (answer.Refused.empty() && asked.Ltp)
    answer = node_.SetMerge(asked.Transmitter, *asked.Ltp, "from the page");
  // Last, after the other settings. The flag passed is the reverse of Record: "look=forget" passes
  // true.
  if (answer.Refused.empty() && asked.Record)
    answer = node_.RecordLook(asked.Transmitter, !*asked.Record, "from the page");
  // 409 is for a well-formed request that the node turns down; what cannot be parsed got 400
  // above.
  if (!answer.Refused.empty()) return Refused(409, answer.Refused);
  return {200, "application/json", Text({{"done", true}, {"kept", answer.Kept}})};
}

net::HttpResponse WebInterface::Console(const net::HttpRequest& request) {
  if (auto refused = WithoutToken(request)) return *refused;
  const auto parsed = ParseConsoleRequest(request.Body);
  if (const auto* why = std::get_if<std::string>(&parsed)) return Refused(400, *why);
  const ConsoleRequest& asked = std::get<ConsoleRequest>(parsed);
  std::string refused;
  switch (asked.Does) {
    case ConsoleRequest::Action::Take:
      refused = node_.TakeConsole(asked.Transmitter, "of the page");
      break;
    case ConsoleRequest::Action::Release:
      refused = node_.ReleaseConsole(asked.Transmitter, "of the page");
      break;
    case ConsoleRequest::Action::Levels:
    case ConsoleRequest::Action::Line:
    case ConsoleRequest::Action::Check:
      // The levels are worked out inside the call, from the port the node passes in, because a
      // step up or down needs what the port sends at that moment. `asked` is captured by
      // reference, so the function must be called before this method returns.
      refused = node_.Hold(asked.Transmitter,
                           [&asked](const port::Port& port) { return Holding(asked, port); });
      break;
  }
  if (!refused.empty()) return Refused(409, refused);
  return {200, "application/json", Text({{"done", true}})};
}

namespace {

// Paired reads the cookie of this name, and Pair and Revoke set it. Under another name, browsers
// already paired would have to pair again.
constexpr std::string_view CookieName = "steer";

// The value of the cookie `name` in a Cookie header ("a=1; steer=..."); empty where there is none.
std::string_view CookieValue(std::string_view header, std::string_view name) {
  // Returns a view into the header, valid only as long as the header is. The first cookie of that
  // name wins.
  while (!header.empty()) {
    const std::size_t semicolon = header.find(';');
    std::string_view pair = header.substr(0, semicolon);
    header =
        semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    // Browsers put a space after each semicolon, which would otherwise become part of the next
    // name.
    while (!pair.empty() && pair.front() == ' ')
      pair.remove_prefix(1);
    // The length is tested first, so that reading the character after the name stays inside the
    // pair. That character must be "=": "steering=1" is not taken for "steer".
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      return pair.substr(name.size() + 1);
  }
  return {};
}

}  // namespace

bool WebInterface::Paired(const net::HttpRequest& request) const {
  const std::string_view secret = CookieValue(request.Cookie, CookieName);
  // The length of every secret that Pair hands out. A missing cookie gives an empty value and ends
  // here as well.
  if (secret.size() != 64) return false;
  bool paired = false;
  for (const std::string& browser : setup_.Browsers)
    paired |= SameSecret(secret, browser);  // every one compared, in the same time
  return paired;
}

// Needs the token or a browser already paired. Each call makes a new secret, keeps it at the end
// of the list and gives it to the browser as a cookie, the very text that Paired later compares.
net::HttpResponse WebInterface::Pair(const net::HttpRequest& request) {
  if (auto refused = WithoutToken(request)) return *refused;
  const std::string secret = setup_.NewSecret ? setup_.NewSecret() : std::string();
  // Paired accepts no other length, so a shorter secret would give a cookie that never works. A
  // missing generator leaves it empty and is refused here too.
  if (secret.size() != 64) return Refused(500, "the node has no random numbers to pair with.");
  auto& browsers = setup_.Browsers;
  // New ones go to the end, so the first is the one paired longest ago. It makes room for this one
  // and has to pair again.
  if (browsers.size() == MaxBrowsers) browsers.erase(browsers.begin());
  browsers.push_back(secret);
  // The list in memory already holds the new browser, so a failure to keep it does not undo the
  // pairing: the log line and "kept" report it, and the browser may steer until the node stops.
  const std::string why = setup_.KeepBrowsers ? setup_.KeepBrowsers(browsers) : std::string();
  node_.Say("a browser at " + net::Ipv4Text(request.From) + " may steer from now on" +
            (why.empty() ? "." : ", until the node stops: " + why));
  net::HttpResponse answer{200, "application/json", Text({{"done", true}, {"kept", why.empty()}})};
  // A year, for a phone that comes back to the next show; JavaScript never reads it.
  answer.SetCookie =
      std::string(CookieName) + "=" + secret + "; Max-Age=31536000" + CookieAttributes();
  return answer;
}

net::HttpResponse WebInterface::Revoke(const net::HttpRequest& request) {
  if (auto refused = WithoutToken(request)) return *refused;
  // Counted before the list is cleared, for the log line below.
  const std::size_t count = setup_.Browsers.size();
  setup_.Browsers.clear();
  // An empty list is kept, so that the browsers do not come back when the node starts again.
  const std::string why = setup_.KeepBrowsers ? setup_.KeepBrowsers({}) : std::string();
  node_.Say("no browser may steer any more (" + std::to_string(count) +
            (count == 1 ? " was paired" : " were paired") + ")" + (why.empty() ? "." : "; " + why));
  net::HttpResponse answer{200, "application/json", Text({{"done", true}, {"kept", why.empty()}})};
  // Max-Age=0 makes the browser that asked drop its cookie. The others still send theirs, which no
  // longer match anything in the list.
  answer.SetCookie = std::string(CookieName) + "=; Max-Age=0" + CookieAttributes();
  return answer;
}

// Answered to anyone, even with --private, so that the page can tell what to offer. "steer" speaks
// of a paired browser only; a token in the request does not make it true.
net::HttpResponse WebInterface::Me(const net::HttpRequest& request) {
  const bool local = !setup_.LookOnly || (setup_.Local && setup_.Local(request.From));
  return {200, "application/json",
          Text({{"steer", local && Paired(request)},
                {"lookOnly", setup_.LookOnly},
                {"look", MayLook(request)}})};
}

net::HttpResponse WebInterface::Patch(const net::HttpRequest& request) {
  if (auto refused = WithoutToken(request)) return *refused;
  const auto parsed = ParsePatchRequest(request.Body);
  if (const auto* why = std::get_if<std::string>(&parsed)) return Refused(400, *why);
  // The method hides the type of the same name inside this class, hence the "::".
  const PatchTable::Answer answer = node_.Patch(std::get<::Patch>(parsed), "from the page");
  if (!answer.Refused.empty()) return Refused(409, answer.Refused);
  return {200, "application/json", Text({{"done", true}, {"kept", answer.Kept}})};
}

std::string WebInterface::Status() const {
  // Read once, so that all the ages in one answer are counted to the same moment.
  const auto now = Clock::now();
  json status;
  status["node"] = {{"version", USB_TRANSMITTER_VERSION},
                    {"uptimeSeconds", MillisecondsSince(node_.Started(), now) / 1000},
                    {"listening", node_.Listening()},
                    {"page", setup_.Address},
                    {"replaced", node_.Patches().Replaced()}};
  // Oldest first, as a log reads; and the newest first with its age, as a phone shows them.
  const std::vector<Node::Line> recent = node_.RecentLines();
  // The same lines twice: plain texts here, and objects with their age in `lines`, filled in the
  // opposite order.
  json log = json::array();
  json lines = json::array();
  for (const Node::Line& line : recent)
    log.push_back(line.Text);
  for (auto line = recent.rbegin(); line != recent.rend(); ++line)
    lines.push_back({{"agoMs", MillisecondsSince(line->At, now)}, {"text", line->Text}});
  status["node"]["log"] = std::move(log);
  status["node"]["lines"] = std::move(lines);

  // Every transmitter: those the ports drive or drove, and those plugged in that no patch takes,
  // by USB port; then the patches that wait for a first transmitter.
  json transmitters = json::array();
  json waiting = json::array();
  for (const PortView& view : node_.Ports()) {
    // PortJson dereferences the transmitter, so a patch that has none yet must go to the waiting
    // list.
    if (view.Entry->Transmitter) {
      transmitters.push_back(PortJson(view, now));
    } else {
      // Written as a patch is given, the device, "=" and the inputs, with words in place of a
      // device where the patch names none.
      waiting.push_back(
          {{"patch", (view.Entry->Patch.DeviceId.empty() ? std::string("the first free transmitter")
                                                         : view.Entry->Patch.DeviceId) +
                         "=" + view.Entry->Patch.Inputs()},
           {"state", StateOf(view.Claim)},
           {"says", view.Says}});
    }
  }
  // These rows have only the transmitter's own fields, inputs, state and words; a reader must not
  // expect levels or sources in them.
  for (const device::HidDeviceInfo& info : node_.Unpatched()) {
    json row = Transmitter(info);
    row["inputs"] = nullptr;
    row["state"] = "not patched";
    row["says"] = "plugged in and patched to nothing";
    transmitters.push_back(std::move(row));
  }
  // Ports are compared as text, so "1-10" comes before "1-2". Reading "port" from a constant
  // object needs the key to exist, which Transmitter gives to every row of both kinds.
  std::stable_sort(transmitters.begin(), transmitters.end(), [](const json& a, const json& b) {
    return a["port"].get<std::string>() < b["port"].get<std::string>();
  });
  status["transmitters"] = std::move(transmitters);
  status["waiting"] = std::move(waiting);
  json universes = json::array();
  // Both calls add to one list: the sACN universes by number, then those of Art-Net.
  Universes(universes, node_, net::Protocol::Sacn, now);
  Universes(universes, node_, net::Protocol::ArtNet, now);
  status["universes"] = std::move(universes);
  // What the network offers to patch: the universes its sources announce (E1.31 discovery).
  json announced = json::array();
  // Listed whether or not a patch takes them, unlike the universes above.
  for (const auto& said : node_.Announcements())
    announced.push_back({{"name", said.Name},
                         {"address", net::Ipv4Text(said.From)},
                         {"universes", said.Universes}});
  status["announced"] = std::move(announced);
  return Text(status);
}
