/*
 * Answers the HTTP requests of the node's page. A request passes the host checks first and is then
 * sorted by path: a change goes to Patch, which checks the token, repatches the node and has the
 * result kept, while a read gets the JSON status or a built-in page file. Status appends its JSON
 * piece by piece from the node's devices, outputs and receivers, and the names found there pass
 * through JsonString, so that odd characters in them cannot break the document.
 */
#include "app/WebInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <variant>

#include "app/PatchRequest.h"
#include "app/WebPage.h"
#include "net/ArtNetReceiver.h"
#include "net/Ipv4Interfaces.h"
#include "net/SacnReceiver.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes `now` from the caller so that the ages within one answer are measured against the same
// moment.
long long MillisecondsSince(Clock::time_point then, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
}

// The reason is escaped because it can quote the request's own path.
net::HttpResponse Refused(int status, const std::string& why) {
  return {status, "application/json", "{\"error\":" + JsonString(why) + "}"};
}

// Equal in time whatever the first difference: the token is not guessed byte by byte.
bool SameSecret(std::string_view a, std::string_view b) {
  // Unequal lengths count as a difference from the start, yet the loop still runs over all of `a`.
  // Differences are gathered with OR, so a later match cannot clear an earlier mismatch.
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i)
    differ |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  // An empty `b` matches nothing, so a node without a token refuses patches even when the
  // request's token is empty too.
  return differ == 0 && !b.empty();
}

// Two digits a channel, the high half first: level 200 becomes "c8", since 200 >> 4 is 12 and 200
// & 15 is 8.
std::string Hex(const net::Frame& levels) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex(levels.size() * 2, '0');
  for (std::size_t i = 0; i < levels.size(); ++i) {
    hex[2 * i] = Digits[levels[i] >> 4];
    hex[2 * i + 1] = Digits[levels[i] & 15];
  }
  return hex;
}

// Without a default case, a compiler that checks switches can point here when Holding gains a
// value; until it is handled, such a value reads as "waiting".
const char* StateOf(device::Holding holding) {
  switch (holding) {
    case device::Holding::Transmitter:
      return "driving";
    case device::Holding::AccessRefused:
      return "no access";
    case device::Holding::HeldElsewhere:
      return "held by another instance";
    case device::Holding::None:
      break;
  }
  return "waiting";
}

// The transmitter a patch is for: the one it holds, else the name it gives.
std::string Named(const Node::Output& output) {
  if (const device::TJvHidDevice* held = output.Attachment.HidDevice) {
    const device::HidDeviceInfo& info = held->Info();
    return info.Port.empty() ? info.Path : info.Port;
  }
  return output.Patch.DeviceId.empty() ? "the first free transmitter" : output.Patch.DeviceId;
}

std::string Inputs(const Patch& patch) {
  std::string text = patch.Text();
  return text.substr(text.find('=') + 1);
}

// One protocol's universes, with their sources and levels, and the transmitters they feed.
void Universes(std::string& json, const Node& node, const net::UniverseReceiver* receiver,
               const char* protocol, bool sacn, Clock::time_point now) {
  // Numbers are gathered without repeats, so two transmitters on one universe share a single entry
  // that lists both.
  std::vector<int> numbers;
  for (const auto& output : node.Outputs) {
    const auto number = sacn ? output->Patch.SacnUniverse : output->Patch.ArtNetPortAddress;
    if (number && std::find(numbers.begin(), numbers.end(), *number) == numbers.end())
      numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());
  for (const int number : numbers) {
    // The sACN and Art-Net calls append to the same array, so a local flag would not do: a comma
    // is due unless the text still ends with the opening bracket. `json` must not be empty.
    if (json.back() != '[') json += ',';
    json += "{\"protocol\":" + JsonString(protocol) + ",\"universe\":" + std::to_string(number);
    // Port-Address 291 reads "1.2.3": 291 >> 8 is 1, (291 >> 4) & 15 is 2, and 291 & 15 is 3.
    if (!sacn) {
      // Net, Sub-Net and Universe, as consoles show a Port-Address.
      json += ",\"netSubUni\":\"" + std::to_string(number >> 8) + "." +
              std::to_string((number >> 4) & 15) + "." + std::to_string(number & 15) + "\"";
    }
    json += ",\"transmitters\":[";
    bool first = true;
    for (const auto& output : node.Outputs) {
      // An output without an input of this protocol has an empty optional, which equals no number,
      // and is passed over.
      if ((sacn ? output->Patch.SacnUniverse : output->Patch.ArtNetPortAddress) != number) continue;
      json += first ? "" : ",";
      json += JsonString(Named(*output));
      first = false;
    }
    json += "],\"sources\":[";
    // With no merger for the number, the entry keeps an empty source list and the frame as
    // initialised below.
    const net::SourceMerger* merger = receiver != nullptr ? receiver->MergerOf(number) : nullptr;
    net::Frame levels{};
    if (merger != nullptr) {
      levels = merger->Levels();
      first = true;
      merger->ForEachSource([&](const net::SourceMerger::SourceView& source) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", source.FramesPerSecond);
        json += std::string(first ? "" : ",") + "{\"name\":" + JsonString(source.Name) +
                ",\"address\":" + JsonString(net::Ipv4Text(source.From)) +
                ",\"priority\":" + std::to_string(source.Priority) +
                ",\"lastHeardMs\":" + std::to_string(MillisecondsSince(source.LastSeen, now)) +
                ",\"framesPerSecond\":" + rate + "}";
        first = false;
      });
    }
    json += "],\"levels\":\"" + Hex(levels) + "\"}";
  }
}

}  // namespace

// Gives the host of a Host header in lower case and without its port, or nothing when it is
// malformed: "Node.Local.:8080" gives "node.local", and "[::1]:80" gives "::1".
std::optional<std::string> HostName(std::string_view host) {
  // An IPv6 literal in brackets: hexadecimal digits, colons, and dots for an embedded IPv4
  // address. Else the letters, digits, hyphens and dots of a DNS name, and the underscore that
  // some local networks put in theirs. Nothing else reaches the name checks.
  const bool literal = host.starts_with('[');
  // Outside brackets the first colon starts the port, so a bare "::1" leaves ":1" as its port and
  // is refused below.
  const std::size_t end = literal ? host.find(']') : host.find(':');
  if (literal && end == std::string_view::npos) return std::nullopt;
  std::string_view name = literal ? host.substr(1, end - 1) : host.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? "" : host.substr(end + 1);
  const std::string_view port = literal && !rest.empty() ? rest.substr(1) : rest;
  // After the closing bracket a colon must follow, or nothing: "[::1]80" is refused.
  if (literal && !rest.empty() && rest.front() != ':') return std::nullopt;
  // A colon with nothing after it still counts as a port, so that "localhost:" is refused for its
  // empty one.
  const bool ported = literal ? !rest.empty() : end != std::string_view::npos;
  if (ported &&
      (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != port.npos))
    return std::nullopt;
  const char* allowed = literal
                            ? "0123456789abcdefABCDEF:."
                            : "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
  if (name.find_first_not_of(allowed) != std::string_view::npos) return std::nullopt;
  // The absolute form, "localhost.", names the same host.
  if (!literal && name.ends_with('.')) name.remove_suffix(1);
  // Catches ":80", and "." once its dot has been removed.
  if (name.empty()) return std::nullopt;
  std::string lower(name);
  // Names compare without regard to case. Shifting only A to Z keeps the result independent of the
  // locale: 'N' is 78, and 78 + 32 is 110, 'n'.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  // An IPv4 address in IPv6's form names the IPv4 address.
  if (lower.starts_with("::ffff:") && net::ParseIpv4(lower.substr(7))) return lower.substr(7);
  return lower;
}

// Quotes text as a JSON string that parses whatever bytes a device or a source puts in its name:
// quotes, backslashes and control characters are escaped, well-formed UTF-8 is copied, and other
// bytes are replaced.
std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // Where plain char is signed, bytes from 0x80 up would be negative and pass as ASCII below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        json += '\\';
        json += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        json += escaped;
      } else {
        json += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A well-formed sequence of 2 to 4 bytes passes as it is (RFC 3629, section 4).
    const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 0;
    // The length is tested first, so that a sequence cut off by the end of the text fails before
    // the loop would read past it.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    // The second byte rules out what the first lets through: overlong forms after E0 and F0,
    // surrogates after ED, and values above U+10FFFF after F4. ED A0 80, for one, would be the
    // surrogate U+D800.
    if (valid && length >= 3) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      valid = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second > 0x9F) &&
              !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second > 0x8F);
    }
    if (valid) {
      json.append(text.substr(i, length));
      i += length;
    } else {
      // U+FFFD stands in for the one bad byte. Moving on by a single byte lets a valid character
      // right behind it still be read.
      json += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return json + "\"";
}

// The node is referred to, not copied, and must outlive this object.
WebInterface::WebInterface(Node& node, Setup setup) : node_(node), setup_(std::move(setup)) {}

net::HttpResponse WebInterface::Answer(const net::HttpRequest& request) {
  // One Host, well formed (RFC 9112, section 3.2).
  const auto host = request.Hosts == 1 ? HostName(request.Host) : std::nullopt;
  if (!host) return Refused(400, "a request names its host once, in a Host header of a host name.");
  // DNS rebinding: a foreign name that leads here still names another site.
  if (!setup_.OwnHost(*host))
    return Refused(421, "this node answers only to its own names and addresses.");
  const bool get = request.Method == "GET" || request.Method == "HEAD";
  // Settled before the test for reading methods, which would refuse the POST that a patch needs.
  if (request.Path == "/json/patch") {
    if (request.Method != "POST") return Refused(405, "a patch is sent with POST.");
    return Patch(request);
  }
  if (!get) return Refused(405, "only GET reads here.");
  if (request.Path == "/json/status" || request.Path == "/json/events")
    return {200, "application/json", Status()};
  for (const WebFile& file : WebFiles()) {
    if (request.Path == file.Path) return {200, std::string(file.Type), std::string(file.Content)};
  }
  // The path is cut to 100 bytes; a character split by the cut comes out of JsonString as
  // replacement characters.
  return Refused(404, "there is nothing at " + std::string(request.Path.substr(0, 100)) + ".");
}

// The token is checked before the body is parsed, and the node is untouched until both have
// passed. Each refusal has its own status: 403 for the token, 400 for a body that cannot be read,
// 409 for a patch that the node turns down.
net::HttpResponse WebInterface::Patch(const net::HttpRequest& request) {
  if (!SameSecret(request.Token, setup_.Token))
    return Refused(403,
                   "a patch needs the node's token (X-Token), which its administrator reads "
                   "in " +
                       setup_.TokenPath + ".");
  const auto parsed = ParsePatchRequest(request.Body);
  if (const auto* why = std::get_if<std::string>(&parsed)) return Refused(400, *why);
  // Written ::Patch because plain Patch names this method inside the class.
  const std::string refused = node_.Repatch(std::get<::Patch>(parsed));
  if (!refused.empty()) return Refused(409, refused);
  // Reached only once the node has taken the patch; what is handed over is the node's list of kept
  // patches, not this patch alone.
  const std::string notKept = setup_.Keep ? setup_.Keep(node_.Kept()) : std::string();
  // Not a refusal, since the patch is already in force: the status stays 200, the answer says that
  // it was not kept, and the node's log gets the reason.
  if (!notKept.empty()) {
    node_.Say("the patch holds, but cannot be kept for the next run: " + notKept);
    return {200, "application/json", "{\"done\":true,\"kept\":false}"};
  }
  return {200, "application/json", "{\"done\":true,\"kept\":true}"};
}

std::string WebInterface::Status() const {
  const auto now = Clock::now();
  std::string json = "{\"node\":{\"version\":\"" USB_TRANSMITTER_VERSION "\",\"uptimeSeconds\":" +
                     std::to_string(MillisecondsSince(node_.Started, now) / 1000) +
                     ",\"listening\":" + JsonString(node_.Listening()) +
                     ",\"page\":" + JsonString(setup_.Address) + ",\"replaced\":[";
  for (std::size_t i = 0; i < node_.Replaced.size(); ++i)
    json.append(i == 0 ? "" : ",").append(JsonString(node_.Replaced[i]));
  json += "],\"log\":[";
  const auto lines = node_.RecentLines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    json.append(i == 0 ? "" : ",").append(JsonString(lines[i]));
  json += "]},\"transmitters\":[";

  // Every transmitter plugged in, patched or not, then the patches that wait for theirs.
  const auto devices =
      node_.JvHidDeviceController->Devices(device::DeviceVendorID, device::DeviceProductID);
  // Outputs listed with their device are remembered here, so that the waiting list below can leave
  // them out.
  std::vector<const Node::Output*> shown;
  bool first = true;
  for (const auto& [device, claimed] : devices) {
    const device::HidDeviceInfo& info = device->Info();
    const Node::Output* output = nullptr;
    for (const auto& o : node_.Outputs) {
      // Compared by address: an output points to the same device object that the controller lists.
      if (o->Attachment.HidDevice == device) output = o.get();
    }
    json += std::string(first ? "" : ",") + "{\"port\":" + JsonString(info.Port) +
            ",\"path\":" + JsonString(info.Path) + ",\"serial\":" + JsonString(info.Serial);
    first = false;
    // No output holds this device, so its inputs are null; a held one whose patch has no inputs
    // gives an empty string instead.
    if (output == nullptr) {
      json += ",\"inputs\":null,\"state\":\"";
      json += claimed ? "held\"" : "not patched\"";
      json += ",\"says\":" +
              JsonString(claimed ? "held by this node" : "plugged in and patched to nothing") + "}";
      continue;
    }
    shown.push_back(output);
    // Read once, so that the number waiting and the time behind come from the same reading.
    const auto behind = device->Behind();
    std::string says = HoldingText(*output);
    if (output->Holding == device::Holding::AccessRefused)
      says += ". " + node_.JvHidDeviceController->AccessRemedy(*device);
    json += ",\"inputs\":" + JsonString(Inputs(output->Patch)) +
            ",\"kept\":" + (output->Kept ? "true" : "false") + ",\"state\":\"" +
            StateOf(output->Holding) + "\",\"says\":" + JsonString(says) +
            ",\"packetSize\":" + std::to_string(output->PacketSize) +
            ",\"reportsWaiting\":" + std::to_string(behind.Waiting) + ",\"behindMs\":" +
            std::to_string(behind.Since ? MillisecondsSince(*behind.Since, now) : 0) + "}";
  }
  json += "],\"waiting\":[";
  first = true;
  for (const auto& output : node_.Outputs) {
    // Each output thus appears once, either with its device above or here.
    if (std::find(shown.begin(), shown.end(), output.get()) != shown.end()) continue;
    json += std::string(first ? "" : ",") +
            "{\"patch\":" + JsonString(Named(*output) + "=" + Inputs(output->Patch)) +
            ",\"state\":\"" + StateOf(output->Holding) +
            "\",\"says\":" + JsonString(HoldingText(*output)) + "}";
    first = false;
  }
  json += "],\"universes\":[";
  // Universes come from the patches, so a patched one is listed even while its receiver is null.
  Universes(json, node_, node_.Network.Sacn(), "sACN", true, now);
  Universes(json, node_, node_.Network.ArtNet(), "Art-Net", false, now);
  return json + "]}";
}
