/*
 * Typed keypad lines and form-encoded request bodies must each become either a parsed struct or
 * one sentence that says what is wrong, and these tables fix both outcomes. The two parsers return
 * a variant, with std::string as the refusal. A keypad line keeps its level in percent, and
 * LevelOfPercent and Apply turn that into 0 to 255. The request parser hands its line field on in
 * the same form, so a keypad mistake comes back from it in the same words.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "page/ConsoleRequest.h"

namespace {

using Op = KeypadLine::Op;

TEST(KeypadLine, ReadsAConsolesWords) {
  const struct {
    const char* line;
    // Channel ranges include both ends, and a single channel is a range with equal ends: "5 AND 7"
    // gives {5, 5} and {7, 7}. The last number is a percentage, so FULL is 100, not 255.
    KeypadLine parsed;
  } cases[] = {
      {"1 THRU 10 @ 50", {{{1, 10}}, Op::At, 50}},
      {"1 thru 10 at full", {{{1, 10}}, Op::At, 100}},
      {"5 AND 7 AND 9 THRU 12 @ 0", {{{5, 5}, {7, 7}, {9, 12}}, Op::At, 0}},
      {"1-4+8@100", {{{1, 4}, {8, 8}}, Op::At, 100}},
      {"1-4 + 10", {{{1, 4}}, Op::Up, 10}},  // "+" before the last number: a step up
      {"12 - 10", {{{12, 12}}, Op::Down, 10}},
      {"1 THRU 512 @ ZERO", {{{1, 512}}, Op::At, 0}},
      {"  20 through 22   @   full ", {{{20, 22}}, Op::At, 100}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseKeypadLine(c.line);
    // The message's std::get runs only when the assertion fails, when the variant does hold the
    // string; on success it is not evaluated.
    ASSERT_TRUE(std::holds_alternative<KeypadLine>(parsed))
        << c.line << ": " << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<KeypadLine>(parsed), c.parsed) << c.line;
  }
}

// The wording is compared exactly, so changing a message means changing its row here. A backward
// range is refused, not swapped, and 99999999999, too large for a 32-bit integer, must be refused
// as a channel instead of wrapping into range.
TEST(KeypadLine, NamesEachMistake) {
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"", "a keypad line starts with its channels, as \"1 THRU 10 @ 50\"."},
      {"@ 50", "a keypad line starts with its channels, as \"1 THRU 10 @ 50\"."},
      {"0 @ 50", "channels are 1 to 512."},
      {"1 THRU 513 @ 50", "channels are 1 to 512."},
      {"10 THRU 1 @ 50", "a range goes from its first channel to its last, as \"1 THRU 10\"."},
      {"1 @ 101", "a level is 0 to 100 (percent) or FULL."},
      {"1 @", "@ is followed by a level: 0 to 100 (percent) or FULL."},
      {"1 THRU 10", "say what the channels go to: @ 50, @ FULL, + 10 or - 10."},
      {"1 AND @ 5", "AND and THRU are followed by a channel."},
      {"1 @ 50 60", "a keypad line ends with its level."},
      {"1 # 5", "a keypad line holds channels, THRU, AND, @, FULL, + and -, not \"#\"."},
      {"1 BY 5 @ 50", "say what the channels go to: @ 50, @ FULL, + 10 or - 10."},
      {"99999999999 @ 5", "channels are 1 to 512."},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseKeypadLine(c.line);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.line;
    EXPECT_EQ(std::get<std::string>(parsed), c.why) << c.line;
  }
  // One character over the limit. The digits are also far too large for a channel, so this shows
  // that the length message comes first.
  EXPECT_EQ(std::get<std::string>(ParseKeypadLine(std::string(201, '1'))),
            "a keypad line is at most 200 characters.");
}

TEST(KeypadLine, GoesToItsLevelOrStepsWithinTheRange) {
  EXPECT_EQ(LevelOfPercent(50), 128);
  EXPECT_EQ(LevelOfPercent(100), 255);
  EXPECT_EQ(LevelOfPercent(1), 3);
  EXPECT_EQ(Apply({{{1, 1}}, Op::At, 50}, 7), 128);
  EXPECT_EQ(Apply({{{1, 1}}, Op::Up, 10}, 250), 255);
  EXPECT_EQ(Apply({{{1, 1}}, Op::Down, 10}, 20), 0);
  EXPECT_EQ(Apply({{{1, 1}}, Op::Up, 10}, 100), 126);
}

TEST(ConsoleRequest, AsksOneThingOfOneTransmitter) {
  // %3A is a colon and %2C a comma, so the pairs are 12:255 and 13:0. These levels are raw, 0 to
  // 255.
  const auto levels = ParseConsoleRequest("transmitter=1-2&levels=12%3A255%2C13%3A0");
  ASSERT_TRUE(std::holds_alternative<ConsoleRequest>(levels));
  const auto& asked = std::get<ConsoleRequest>(levels);
  EXPECT_EQ(asked.Transmitter, "1-2");
  EXPECT_EQ(asked.Does, ConsoleRequest::Action::Levels);
  // The indexing below needs both pairs, so a wrong size ends the test here.
  ASSERT_EQ(asked.Levels.size(), 2u);
  EXPECT_EQ(asked.Levels[0].Channel, 12);
  EXPECT_EQ(asked.Levels[0].Level, 255);

  // Here level is a percentage, unlike in levels: 50 becomes 128.
  const auto check =
      std::get<ConsoleRequest>(ParseConsoleRequest("transmitter=1-2&check=7&level=50&others=zero"));
  EXPECT_EQ(check.Does, ConsoleRequest::Action::Check);
  EXPECT_EQ(check.Channel, 7);
  EXPECT_EQ(check.Level, 128);
  EXPECT_TRUE(check.OthersAtZero);

  // In form encoding "+" stands for a space and %40 for "@", so the keypad parser gets "1 THRU 3 @
  // FULL".
  const auto line =
      std::get<ConsoleRequest>(ParseConsoleRequest("transmitter=1-2&line=1+THRU+3+%40+FULL"));
  EXPECT_EQ(line.Line, (KeypadLine{{{1, 3}}, Op::At, 100}));

  const struct {
    const char* body;
    const char* why;
  } refused[] = {
      {"transmitter=1-2",
       "the console asks one thing at a time: take, release, line, levels or "
       "check."},
      {"transmitter=1-2&take=1&release=1",
       "the console asks one thing at a time: take, release, line, levels or check."},
      {"take=1", "the form names no transmitter."},
      {"transmitter=1-2&levels=12",
       "levels are channel:level pairs, comma-separated, as "
       "\"12:255,13:0\"."},
      {"transmitter=1-2&levels=513%3A1",
       "levels are channel:level pairs, comma-separated, as "
       "\"12:255,13:0\"."},
      {"transmitter=1-2&levels=1%3A256",
       "levels are channel:level pairs, comma-separated, as "
       "\"12:255,13:0\"."},
      {"transmitter=1-2&levels=", "levels name no channel."},
      {"transmitter=1-2&check=0", "check names a channel, 1 to 512."},
      {"transmitter=1-2&check=1&others=all",
       "the other channels keep their levels (others=keep) "
       "or go to 0 (others=zero)."},
      {"transmitter=1-2&take=1&level=5", "level and others go with check."},
      {"transmitter=1-2&line=1+%40", "@ is followed by a level: 0 to 100 (percent) or FULL."},
  };
  for (const auto& r : refused) {
    const auto parsed = ParseConsoleRequest(r.body);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << r.body;
    EXPECT_EQ(std::get<std::string>(parsed), r.why) << r.body;
  }
}

}  // namespace
