/*
 * Reads patches from text and writes them back as text. ParsePatch splits a text into a
 * transmitter's name and its inputs, hands each input to ParseTake, and compares each new take
 * with those before it. ParseTake in turn gets its numbers through WholeNumber and
 * ParsePortAddress. A text that breaks a rule yields no value and, where `why` is passed, a
 * sentence telling the user what was wrong. Take::Text writes the short form that ParseTake reads,
 * while Words and Listening write for people.
 */
#include "node/Patch.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "protocol/ArtNetPacket.h"
#include "protocol/E131Packet.h"

// from_chars skips no spaces and takes no plus sign, and it stops at the first character that is
// not a digit. Comparing `end` with the end of the text therefore refuses "12a", and `error`
// catches empty text and numbers too big for an int.
std::optional<int> WholeNumber(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::optional<int> ParsePortAddress(std::string_view text) {
  // Net.Sub-Net.Universe, as consoles show it: 7, 4 and 4 bits of the Port-Address (Art-Net 4).
  const std::size_t first = text.find('.');
  if (first == std::string_view::npos) return WholeNumber(text, 0, net::ArtNetMaxPortAddress);
  const std::size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto netPart = WholeNumber(text.substr(0, first), 0, 127);
  const auto subNet = WholeNumber(text.substr(first + 1, second - first - 1), 0, 15);
  const auto universe = WholeNumber(text.substr(second + 1), 0, 15);
  if (!netPart || !subNet || !universe) return std::nullopt;
  // The ranges above keep the three parts from overlapping: 0.1.2 gives 0 | 16 | 2 = 18, and
  // 127.15.15 gives 32767, the highest.
  return *netPart << 8 | *subNet << 4 | *universe;
}

std::string PortAddressText(int portAddress) {
  return std::to_string(portAddress) + " (" + std::to_string(portAddress >> 8) + "." +
         std::to_string((portAddress >> 4) & 15) + "." + std::to_string(portAddress & 15) + ")";
}

namespace {

// Lowers `a` alone, so `b` has to be given in lower case. The sizes are compared first because
// std::equal reads as many characters of `b` as `a` has.
bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == y;
         });
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text.substr(0, 60)).push_back('"');
  return quoted;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

// "<protocol>:<universe>[/<first>[-<last>]][@<channel>]"; the page's words too: "sACN 2",
// "Art-Net 17 (0.1.1)".
std::optional<Take> ParseTake(std::string_view text, std::string& why) {
  const std::size_t colon = text.find_first_of(": ");
  const std::string_view name = text.substr(0, colon);
  Take take;
  if (SameWord(name, "sacn")) {
    take.From = net::Protocol::Sacn;
  } else if (SameWord(name, "artnet") || SameWord(name, "art-net")) {
    take.From = net::Protocol::ArtNet;
  } else {
    why = Quoted(text) + ": an input is sacn:<universe> or artnet:<port-address>, not " +
          Quoted(name) + ".";
    return std::nullopt;
  }
  std::string_view rest = colon == std::string_view::npos ? "" : Trimmed(text.substr(colon + 1));
  // A Port-Address as the page writes it, with Net.Sub-Net.Universe after it.
  if (const std::size_t words = rest.find(" (");
      words != std::string_view::npos && rest.back() == ')' && rest.find('/') == rest.npos)
    rest = rest.substr(0, words);
  const std::size_t at = rest.find('@');
  const std::string_view start = at == std::string_view::npos ? "" : rest.substr(at + 1);
  // The start is cut off before the range is looked for, since it comes last: "2/1-256@257" leaves
  // universe "2", range "1-256" and start "257".
  rest = rest.substr(0, at);
  const std::size_t slash = rest.find('/');
  const std::string_view range = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  const std::string_view universe = rest.substr(0, slash);

  const bool sacn = take.From == net::Protocol::Sacn;
  const auto number = sacn ? WholeNumber(universe, net::E131MinUniverse, net::E131MaxUniverse)
                           : ParsePortAddress(universe);
  if (!number) {
    why = Quoted(text) + (sacn ? ": an sACN universe is 1 to 63999."
                               : ": an Art-Net Port-Address is 0 to 32767, or "
                                 "Net.Sub-Net.Universe as 0.0.1.");
    return std::nullopt;
  }
  take.Universe = *number;

  const auto channel = [&](std::string_view digits) {
    return WholeNumber(digits, 1, dmx::Channels);
  };
  // Asks for the slash and not for a filled range, so that "sacn:1/" is refused instead of
  // standing for the whole universe.
  if (slash != std::string_view::npos) {
    const std::size_t dash = range.find('-');
    const auto first = channel(range.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : channel(range.substr(dash + 1));
    if (!first || !last) {
      why = Quoted(text) + ": a universe's channels are 1 to 512, as /1-256.";
      return std::nullopt;
    }
    if (*last < *first) {
      why = Quoted(text) + ": a range goes from its first channel to its last, as /" +
            std::to_string(*last) + "-" + std::to_string(*first) + ".";
      return std::nullopt;
    }
    take.First = *first;
    take.Last = *last;
    take.At = *first;
  }
  if (at != std::string_view::npos) {
    const auto where = channel(start);
    if (!where) {
      why = Quoted(text) + ": a transmitter's channels are 1 to 512, as @257.";
      return std::nullopt;
    }
    // With @257 and no range, First stays 1 and Last becomes 512 - 257 + 1 = 256, so the take ends
    // at channel 512 exactly.
    take.At = *where;
    // A start alone: as much of the universe as fits from there.
    if (slash == std::string_view::npos) take.Last = dmx::Channels - take.At + 1;
  }
  // Reached by a range with a start: /1-300@257 would end at 257 + 300 - 1 = 556.
  if (take.AtLast() > dmx::Channels) {
    why = Quoted(text) + " runs past the transmitter's channel 512 (to " +
          std::to_string(take.AtLast()) + ").";
    return std::nullopt;
  }
  return take;
}

}  // namespace

std::optional<Patch> ParsePatch(std::string_view text, std::string& why, bool noInputs) {
  // The last equals sign divides, so a transmitter's name may hold one itself, but the inputs may
  // not.
  const std::size_t equals = text.rfind('=');
  if (equals == 0 || equals == std::string_view::npos) {
    why = "a patch is <transmitter>=<inputs>.";
    return std::nullopt;
  }
  Patch patch{std::string(text.substr(0, equals)), {}};
  std::string_view inputs = text.substr(equals + 1);
  while (!inputs.empty()) {
    const std::size_t comma = inputs.find(',');
    const std::string_view input = Trimmed(inputs.substr(0, comma));
    inputs = comma == std::string_view::npos ? std::string_view() : inputs.substr(comma + 1);
    // A comma with nothing after it has to be caught here: `inputs` is empty by then, so the loop
    // would end and take the patch as complete.
    if (input.empty() || (comma != std::string_view::npos && inputs.empty())) {
      why = "an input is missing between commas.";
      return std::nullopt;
    }
    auto take = ParseTake(input, why);
    if (!take) return std::nullopt;
    if (patch.Takes.size() == MaxTakes) {
      why = "a transmitter takes at most " + std::to_string(MaxTakes) + " inputs.";
      return std::nullopt;
    }
    // One protocol's inputs share no channel; sACN and Art-Net on the same channels merge.
    for (const Take& other : patch.Takes) {
      // The shared channels run from the later start to the earlier end: 1-256 and 200-300 share
      // 200 to 256. When low passes high, the two do not meet.
      const int low = std::max(other.At, take->At);
      const int high = std::min(other.AtLast(), take->AtLast());
      if (other.From != take->From || low > high) continue;
      why = Quoted(other.Text());
      why.append(" and ").append(Quoted(input)).append(" both take channel");
      why.append(low == high ? " " : "s ").append(std::to_string(low));
      if (low != high) why.append("-").append(std::to_string(high));
      why.append(".");
      return std::nullopt;
    }
    patch.Takes.push_back(*take);
  }
  if (!patch.Listens() && !noInputs) {
    why = "a patch names its inputs, as sacn:1.";
    return std::nullopt;
  }
  return patch;
}

std::optional<Patch> ParsePatch(std::string_view text, bool noInputs) {
  std::string why;
  return ParsePatch(text, why, noInputs);
}

// Leaves out what ParseTake fills in by itself: the range of a whole universe, the last channel of
// a single one, and a start equal to the first channel. A change to those defaults has to be made
// in both.
std::string Take::Text() const {
  std::string text = From == net::Protocol::Sacn ? "sacn:" : "artnet:";
  text.append(std::to_string(Universe));
  if (Whole()) return text;
  text.append("/").append(std::to_string(First));
  if (Last != First) text.append("-").append(std::to_string(Last));
  if (At != First) text.append("@").append(std::to_string(At));
  return text;
}

std::string Take::Words() const {
  std::string text(net::ProtocolName(From));
  text.append(" ").append(From == net::Protocol::Sacn ? std::to_string(Universe)
                                                      : PortAddressText(Universe));
  if (Whole()) return text;
  text.append(": ").append(std::to_string(First));
  if (Last != First) text.append("-").append(std::to_string(Last));
  if (At != First) text.append(" at ").append(std::to_string(At));
  return text;
}

std::string Patch::Inputs() const {
  std::string text;
  for (const Take& take : Takes)
    text.append(text.empty() ? "" : ",").append(take.Text());
  return text;
}

// Without inputs this gives "<id>=", which ParsePatch takes back when called with `noInputs`.
std::string Patch::Text() const {
  std::string text = DeviceId;
  return text.append("=").append(Inputs());
}

std::string Patch::Listening() const {
  std::string text;
  for (const Take& take : Takes)
    text.append(text.empty() ? "" : ", ").append(take.Words());
  return text;
}
