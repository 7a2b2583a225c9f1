/*
 * Reads and writes a transmitter's settings as one line of text: what it does on loss, its parked
 * channels, how its inputs merge, and a recorded look. ParsePortLine takes the name, then hands
 * each word's value to ParseLoss or ParsePark, or decodes the look itself; PortLine writes the
 * same form through LossText and ParkText. A reader and its writer have to change together, or
 * kept settings stop reading back. LossWords is for people and is not read again.
 */
#include "node/PortSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "node/Patch.h"

namespace {

// Whole seconds or tenths, 0 to 3600.
std::optional<std::chrono::milliseconds> Seconds(std::string_view text) {
  const std::size_t dot = text.find('.');
  const auto whole = WholeNumber(text.substr(0, dot), 0, 3600);
  if (!whole) return std::nullopt;
  int tenths = 0;
  if (dot != std::string_view::npos) {
    const auto t = text.substr(dot + 1);
    // One digit exactly: "2." and "2.25" are refused, and "2.5" gives 2 * 1000 + 5 * 100 = 2500
    // ms.
    if (t.size() != 1) return std::nullopt;
    const auto digit = WholeNumber(t, 0, 9);
    if (!digit) return std::nullopt;
    tenths = *digit;
  }
  const auto total = std::chrono::milliseconds(*whole * 1000 + tenths * 100);
  // The whole part may be 3600 by itself, so 3600.1 gets this far and is stopped here.
  if (total > std::chrono::hours(1)) return std::nullopt;
  return total;
}

// Drops what is below a tenth, and the tenth itself when it is 0: 2500 ms gives "2.5" and 3000 ms
// "3".
std::string SecondsText(std::chrono::milliseconds ms) {
  const auto tenths = ms.count() / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += '.';
    text += static_cast<char>('0' + tenths % 10);
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool PortSettings::Parks() const {
  // A level of 0 is a parked channel too; a negative one marks a channel that is not parked.
  for (const std::int16_t level : Park) {
    if (level >= 0) return true;
  }
  return false;
}

std::optional<port::Loss> ParseLoss(std::string_view text) {
  if (text == "hold") return port::Loss{};
  port::Loss loss;
  if (text.starts_with("fade:")) {
    loss.Goes = port::Loss::Then::Zero;
  } else if (text.starts_with("look:")) {
    loss.Goes = port::Loss::Then::Look;
  } else {
    return std::nullopt;
  }
  // Both prefixes are five characters long, so one offset serves for either; a new one of another
  // length needs its own.
  const std::string_view times = text.substr(5);
  const std::size_t colon = times.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto after = Seconds(times.substr(0, colon));
  const auto fade = Seconds(times.substr(colon + 1));
  if (!after || !fade) return std::nullopt;
  loss.After = *after;
  loss.Fade = *fade;
  return loss;
}

std::string LossText(const port::Loss& loss) {
  if (loss.Goes == port::Loss::Then::Hold) return "hold";
  return std::string(loss.Goes == port::Loss::Then::Zero ? "fade:" : "look:") +
         SecondsText(loss.After) + ":" + SecondsText(loss.Fade);
}

std::string LossWords(const port::Loss& loss) {
  if (loss.Goes == port::Loss::Then::Hold) return "holds the last look";
  const std::string to = loss.Goes == port::Loss::Then::Zero ? "0" : "the recorded look";
  return "holds " + SecondsText(loss.After) + " s, then " +
         (loss.Fade.count() > 0 ? "fades to " + to + " over " + SecondsText(loss.Fade) + " s"
                                : "goes to " + to);
}

// `park` comes by value and is changed item by item, so a bad item halfway through leaves the
// caller's levels as they were. Later items override earlier ones: "1-10@255,5@-" parks 1 to 4 and
// 6 to 10 and lets 5 go.
std::optional<std::array<std::int16_t, dmx::Channels>> ParsePark(
    std::string_view text, std::array<std::int16_t, dmx::Channels> park, std::string& why) {
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t at = item.find('@');
    if (at == std::string_view::npos) {
      why = "a parked channel is written CHANNEL@LEVEL, as 12@255 or 20-24@0: \"" +
            std::string(item.substr(0, 40)) + "\" is not.";
      return std::nullopt;
    }
    const std::string_view channels = item.substr(0, at);
    const std::size_t dash = channels.find('-');
    const auto first = WholeNumber(channels.substr(0, dash), 1, dmx::Channels);
    const auto last = dash == std::string_view::npos
                          ? first
                          : WholeNumber(channels.substr(dash + 1), 1, dmx::Channels);
    if (!first || !last || *last < *first) {
      why = "a parked channel is one of 1 to 512, or a range of them from the lower: \"" +
            std::string(channels.substr(0, 40)) + "\" is not.";
      return std::nullopt;
    }
    const std::string_view level = item.substr(at + 1);
    // WholeNumber's range keeps "-1" out, so a lone dash is the one way to write the -1 that lets
    // a channel go.
    const auto value = level == "-" ? std::optional<int>(-1) : WholeNumber(level, 0, 255);
    if (!value) {
      why = "a parked channel's level is 0 to 255, or - to let it go: \"" +
            std::string(level.substr(0, 40)) + "\" is not.";
      return std::nullopt;
    }
    for (int channel = *first; channel <= *last; ++channel)
      park[static_cast<std::size_t>(channel - 1)] = static_cast<std::int16_t>(*value);
  }
  return park;
}

std::string ParkText(const std::array<std::int16_t, dmx::Channels>& park) {
  std::string text;
  // No step in the loop's head, because a run of equal levels is passed in one go: indexes 19 to
  // 23 at 0 give "20-24@0".
  for (std::size_t i = 0; i < park.size();) {
    if (park[i] < 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end + 1 < park.size() && park[end + 1] == park[i])
      ++end;
    if (!text.empty()) text += ',';
    text += std::to_string(i + 1);
    if (end > i) {
      text += '-';
      text += std::to_string(end + 1);
    }
    text += '@';
    text += std::to_string(park[i]);
    i = end + 1;
  }
  return text;
}

std::optional<std::pair<std::string, PortSettings>> ParsePortLine(std::string_view line) {
  const std::size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  // A port path, a node or a serial number: printable, and no "=".
  if (name.empty() || name.starts_with('#') || std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F ||
               c == '=';
      }))
    return std::nullopt;
  PortSettings settings;
  std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
  // A setting given twice matches no branch below and refuses the line; for the look,
  // settings.Look is its own flag. An empty word, from two spaces in a row, refuses it too.
  bool lossSeen = false, parkSeen = false, mergeSeen = false;
  while (!rest.empty()) {
    const std::size_t next = rest.find(' ');
    const std::string_view word = rest.substr(0, next);
    rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
    if (word.starts_with("loss=") && !lossSeen) {
      const auto loss = ParseLoss(word.substr(5));
      if (!loss) return std::nullopt;
      settings.Loss = *loss;
      lossSeen = true;
    } else if (word.starts_with("park=") && !parkSeen) {
      std::string why;
      const auto park = ParsePark(word.substr(5), settings.Park, why);
      if (!park) return std::nullopt;
      settings.Park = *park;
      parkSeen = true;
    } else if ((word == "merge=ltp" || word == "merge=htp") && !mergeSeen) {
      settings.Ltp = word == "merge=ltp";
      mergeSeen = true;
    } else if (word.starts_with("look=") && !settings.Look && word.size() == 5 + 1024) {
      // The size check above keeps the loop inside the word: two digits for each of 512 levels
      // follow the five characters of "look=", and the last index read is 6 + 2 * 511 = 1028.
      dmx::Levels look{};
      for (std::size_t i = 0; i < look.size(); ++i) {
        const int high = HexDigit(word[5 + 2 * i]), low = HexDigit(word[6 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        look[i] = static_cast<std::uint8_t>(high << 4 | low);
      }
      settings.Look = look;
    } else {
      return std::nullopt;
    }
  }
  return std::pair{std::string(name), settings};
}

// Leaves out what is not set, and merge=htp too, so a line may be a bare name, which ParsePortLine
// also reads. The name is written as it comes and has to follow ParsePortLine's rules: no spaces,
// no equals sign, no # in front.
std::string PortLine(const std::string& transmitter, const PortSettings& settings) {
  std::string line = transmitter;
  if (settings.Loss != port::Loss{}) line += " loss=" + LossText(settings.Loss);
  if (settings.Parks()) line += " park=" + ParkText(settings.Park);
  if (settings.Ltp) line += " merge=ltp";
  if (settings.Look) {
    static constexpr char Digits[] = "0123456789abcdef";
    line += " look=";
    for (const std::uint8_t level : *settings.Look) {
      line += Digits[level >> 4];
      line += Digits[level & 15];
    }
  }
  return line;
}
