#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dmx/Levels.h"

// A keypad line in a console's words: "1 THRU 10 @ 50" (percent), "5 AND 7 @ FULL", "1-4 + 10",
// "12 - 10". Words in any case; "AT" for "@", "-" between two channels for "THRU", "+" for
// "AND".
struct KeypadLine {
  std::vector<std::pair<int, int>> Channels;  // ranges, first to last
  enum class Op : std::uint8_t { At, Up, Down };
  Op Does = Op::At;
  int Percent = 0;  // 0..100: the level (At), or the step (Up, Down)
  bool operator==(const KeypadLine&) const = default;
};
std::variant<KeypadLine, std::string> ParseKeypadLine(std::string_view line);
// The level of a percentage, as consoles round it: 50 is 128.
std::uint8_t LevelOfPercent(int percent);
// What a channel at `level` goes to.
std::uint8_t Apply(const KeypadLine& line, std::uint8_t level);

// What the page's console asks of a transmitter's port, as a form:
//   transmitter=1-2&take=1       the console takes the transmitter: nothing changes yet
//   transmitter=1-2&release=1    every channel it holds goes back to the network
//   transmitter=1-2&line=...     a keypad line
//   transmitter=1-2&levels=12:255,13:0   faders: channels at levels 0..255
//   transmitter=1-2&check=12&level=100&others=keep|zero   channel check (level in percent)
struct ConsoleRequest {
  enum class Action : std::uint8_t { Take, Release, Line, Levels, Check };
  std::string Transmitter;
  Action Does = Action::Take;
  KeypadLine Line;
  std::vector<dmx::ChannelLevel> Levels;
  int Channel = 0;  // Check
  std::uint8_t Level = 255;
  bool OthersAtZero = false;
};
std::variant<ConsoleRequest, std::string> ParseConsoleRequest(std::string_view body);
