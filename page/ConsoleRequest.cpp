/*
 * Turns what the page's console sends into a checked request, or into a sentence saying why it is
 * refused. The form is split into fields first, and exactly one of them says what is asked. A
 * keypad line goes through two stages: it is cut into tokens, then read from left to right as
 * channel ranges followed by what they go to. Percentages stay percentages in a parsed line and
 * become levels 0 to 255 only when it is applied to a channel, while a check's level is converted
 * here.
 */
#include "page/ConsoleRequest.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "node/Patch.h"
#include "page/Form.h"

namespace {

constexpr std::size_t MaxLine = 200;
constexpr std::size_t MaxRanges = 64;

struct Token {
  enum class Kind : std::uint8_t { Number, Word, At, Plus, Minus } Is;
  std::string Text;
};

// A run of digits or a run of letters is one token, and the two end each other, so "1thru10" reads
// as 1, THRU and 10 without spaces. Words are put in upper case here, so that the parser compares
// them with one spelling. Unknown words pass; it is the parser that refuses them.
std::optional<std::vector<Token>> Tokens(std::string_view line, std::string& why) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isdigit(c) || std::isalpha(c)) {
      const bool digits = std::isdigit(c) != 0;
      std::size_t end = i;
      while (end < line.size() && (digits ? std::isdigit(static_cast<unsigned char>(line[end]))
                                          : std::isalpha(static_cast<unsigned char>(line[end]))))
        ++end;
      std::string text(line.substr(i, end - i));
      for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      tokens.push_back({digits ? Token::Kind::Number : Token::Kind::Word, text});
      i = end;
    } else if (c == '@' || c == '+' || c == '-') {
      tokens.push_back({c == '@'   ? Token::Kind::At
                        : c == '+' ? Token::Kind::Plus
                                   : Token::Kind::Minus,
                        ""});
      ++i;
    } else {
      why = "a keypad line holds channels, THRU, AND, @, FULL, + and -, not \"" +
            std::string(1, static_cast<char>(c)) + "\".";
      return std::nullopt;
    }
  }
  return tokens;
}

// More than four digits are refused before the conversion, whatever their value, so "00012" is no
// channel.
std::optional<int> Number(const Token& token, int low, int high) {
  if (token.Is != Token::Kind::Number || token.Text.size() > 4) return std::nullopt;
  return WholeNumber(token.Text, low, high);
}

}  // namespace

// The index `i` walks the tokens once: the loop takes the ranges and leaves `i` at the "@", "+" or
// "-" that follows them, and the rest must then be that sign and one level.
std::variant<KeypadLine, std::string> ParseKeypadLine(std::string_view text) {
  if (text.size() > MaxLine) return std::string("a keypad line is at most 200 characters.");
  std::string why;
  const auto tokens = Tokens(text, why);
  if (!tokens) return why;
  const std::vector<Token>& t = *tokens;
  // False past the last token, so that the callers may look at `i + 1` without a check of their
  // own.
  const auto is = [&](std::size_t i, Token::Kind kind, std::string_view word = {}) {
    return i < t.size() && t[i].Is == kind && (word.empty() || t[i].Text == word);
  };
  const std::string channels = "channels are 1 to 512.";
  KeypadLine line;
  std::size_t i = 0;
  // The channels: ranges joined by AND or +, until what they go to.
  while (true) {
    if (i >= t.size() || t[i].Is != Token::Kind::Number)
      return std::string(line.Channels.empty() ? "a keypad line starts with its channels, as "
                                                 "\"1 THRU 10 @ 50\"."
                                               : "AND and THRU are followed by a channel.");
    const auto first = Number(t[i], 1, dmx::Channels);
    if (!first) return channels;
    int last = *first;
    ++i;
    // "-" at the end of the line is a step down, not a range: "12 - 10".
    const bool thru = is(i, Token::Kind::Word, "THRU") || is(i, Token::Kind::Word, "THROUGH") ||
                      (is(i, Token::Kind::Minus) && i + 2 < t.size());
    if (thru) {
      if (!is(i + 1, Token::Kind::Number)) return std::string("THRU is followed by a channel.");
      const auto to = Number(t[i + 1], 1, dmx::Channels);
      if (!to) return channels;
      if (*to < *first)
        return "a range goes from its first channel to its last, as \"" + std::to_string(*to) +
               " THRU " + std::to_string(*first) + "\".";
      last = *to;
      i += 2;
    }
    // Tested before the range is added: the 64th is taken and a 65th refused.
    if (line.Channels.size() == MaxRanges)
      return std::string("a keypad line names at most 64 ranges.");
    line.Channels.emplace_back(*first, last);
    // A "+" or "-" followed by a single token is the final step, and by more than one a joint. In
    // "1 - 4 + 10", five tokens, the "-" at 1 has 1 + 2 < 5 and makes a range; the "+" at 3 has 3
    // + 2 = 5 and ends the channels. So "1-4" alone means channel 1 down by 4 percent.
    const bool joined =
        is(i, Token::Kind::Word, "AND") || (is(i, Token::Kind::Plus) && i + 2 < t.size());
    if (!joined) break;
    ++i;
  }
  // What they go to: @ a level, or a step up or down.
  const std::string goes = "say what the channels go to: @ 50, @ FULL, + 10 or - 10.";
  if (i >= t.size()) return goes;
  if (is(i, Token::Kind::At) || is(i, Token::Kind::Word, "AT")) {
    line.Does = KeypadLine::Op::At;
    if (is(i + 1, Token::Kind::Word, "FULL")) {
      line.Percent = 100;
    } else if (is(i + 1, Token::Kind::Word, "ZERO") || is(i + 1, Token::Kind::Word, "OUT")) {
      line.Percent = 0;
    } else if (is(i + 1, Token::Kind::Number)) {
      const auto percent = Number(t[i + 1], 0, 100);
      if (!percent) return std::string("a level is 0 to 100 (percent) or FULL.");
      line.Percent = *percent;
    } else {
      return std::string("@ is followed by a level: 0 to 100 (percent) or FULL.");
    }
  } else if (is(i, Token::Kind::Plus) || is(i, Token::Kind::Minus)) {
    line.Does = is(i, Token::Kind::Plus) ? KeypadLine::Op::Up : KeypadLine::Op::Down;
    const auto step = i + 1 < t.size() ? Number(t[i + 1], 0, 100) : std::nullopt;
    if (!step) return std::string("+ and - are followed by a step of 0 to 100 (percent).");
    line.Percent = *step;
  } else {
    return goes;
  }
  // The sign and its level are the last two tokens; "5 @ 50 60" has one left over and is refused.
  if (i + 2 != t.size()) return std::string("a keypad line ends with its level.");
  return line;
}

std::uint8_t LevelOfPercent(int percent) {
  // Adding 50 before the division rounds to the nearest level: 50 gives 12800 / 100 = 128, and 1
  // gives 305 / 100 = 3. Out of range, a percentage counts as 0 or 100.
  return static_cast<std::uint8_t>((std::clamp(percent, 0, 100) * 255 + 50) / 100);
}

// The step is turned into levels first and then added in int, where it cannot wrap around. "+ 10"
// is 26 levels: 100 becomes 126, and 250 stops at 255. A step cut off like this is not undone by
// its opposite, as 255 less 26 is 229.
std::uint8_t Apply(const KeypadLine& line, std::uint8_t level) {
  const int step = LevelOfPercent(line.Percent);
  switch (line.Does) {
    case KeypadLine::Op::At:
      return static_cast<std::uint8_t>(step);
    case KeypadLine::Op::Up:
      return static_cast<std::uint8_t>(std::min(255, level + step));
    case KeypadLine::Op::Down:
      return static_cast<std::uint8_t>(std::max(0, level - step));
  }
  return level;
}

// The fields stand in `f` in the order of the names given to FormFields: 0 is the transmitter, 1
// to 5 the actions, 6 and 7 the details of a check. A change to that list must change the indices
// below with it.
std::variant<ConsoleRequest, std::string> ParseConsoleRequest(std::string_view body) {
  const auto fields = FormFields(
      body, {"transmitter", "take", "release", "line", "levels", "check", "level", "others"});
  if (const auto* why = std::get_if<std::string>(&fields)) return *why;
  const auto& f = std::get<0>(fields);
  ConsoleRequest request;
  request.Transmitter = *f[0];
  // Counts which fields are given, not what they hold: "take=0" asks to take just as "take=1"
  // does.
  const int asked = static_cast<int>(f[1].has_value()) + static_cast<int>(f[2].has_value()) +
                    static_cast<int>(f[3].has_value()) + static_cast<int>(f[4].has_value()) +
                    static_cast<int>(f[5].has_value());
  if (asked != 1)
    return std::string(
        "the console asks one thing at a time: take, release, line, levels or "
        "check.");
  if ((f[6] || f[7]) && !f[5]) return std::string("level and others go with check.");
  if (f[1]) {
    request.Does = ConsoleRequest::Action::Take;
  } else if (f[2]) {
    request.Does = ConsoleRequest::Action::Release;
  } else if (f[3]) {
    auto line = ParseKeypadLine(*f[3]);
    if (const auto* why = std::get_if<std::string>(&line)) return *why;
    request.Does = ConsoleRequest::Action::Line;
    request.Line = std::get<KeypadLine>(std::move(line));
  } else if (f[4]) {
    request.Does = ConsoleRequest::Action::Levels;
    std::string_view rest = *f[4];
    // Takes one pair off the front each time. A comma at the very end leaves nothing and is
    // accepted, while an empty pair before or between others has no colon and is refused.
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view pair = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      const std::size_t colon = pair.find(':');
      const auto channel = colon == std::string_view::npos
                               ? std::nullopt
                               : WholeNumber(pair.substr(0, colon), 1, dmx::Channels);
      const auto level = colon == std::string_view::npos
                             ? std::nullopt
                             : WholeNumber(pair.substr(colon + 1), 0, 255);
      if (!channel || !level)
        return std::string("levels are channel:level pairs, comma-separated, as \"12:255,13:0\".");
      // Counts pairs, so a channel named twice counts twice; both stay in the list, in the order
      // given.
      if (request.Levels.size() == dmx::Channels)
        return std::string("levels name at most 512 channels.");
      request.Levels.push_back({*channel, *level});
    }
    // An empty "levels=" never enters the loop and ends here.
    if (request.Levels.empty()) return std::string("levels name no channel.");
  } else {
    request.Does = ConsoleRequest::Action::Check;
    const auto channel = WholeNumber(*f[5], 1, dmx::Channels);
    if (!channel) return std::string("check names a channel, 1 to 512.");
    request.Channel = *channel;
    // Without a level, the request keeps its default of 255.
    if (f[6]) {
      const auto percent = WholeNumber(*f[6], 0, 100);
      if (!percent) return std::string("a check's level is 0 to 100 (percent).");
      request.Level = LevelOfPercent(*percent);
    }
    if (f[7] && *f[7] != "keep" && *f[7] != "zero")
      return std::string(
          "the other channels keep their levels (others=keep) or go to 0 "
          "(others=zero).");
    // A missing field compares unequal to "zero", so the other channels keep their levels unless
    // asked otherwise.
    request.OthersAtZero = f[7] == "zero";
  }
  return request;
}
