#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dmx/Levels.h"
#include "port/Port.h"

// How a transmitter's port behaves beyond its inputs, as --loss and --park set it and the state
// folder keeps it: its loss behaviour, its parked channels and its recorded look.
struct PortSettings {
  port::Loss Loss;
  std::array<std::int16_t, dmx::Channels> Park = [] {
    std::array<std::int16_t, dmx::Channels> none{};
    none.fill(-1);
    return none;
  }();
  std::optional<dmx::Levels> Look;
  bool Ltp = false;  // between its inputs, the latest change rather than the highest level
  bool operator==(const PortSettings&) const = default;
  bool Parks() const;
};

// "hold"; "fade:HOLD:FADE", hold HOLD seconds then fade to 0 over FADE seconds; "look:HOLD:FADE",
// the same towards the recorded look. Seconds are whole or tenths ("2.5"), up to an hour. None
// when malformed.
std::optional<port::Loss> ParseLoss(std::string_view text);
std::string LossText(const port::Loss& loss);
// What the loss does, in words: "holds the last look", "holds 5 s, then fades to 0 over 2 s".
std::string LossWords(const port::Loss& loss);

// "12@255,20-24@0": channels, or ranges of them, each parked at a level 0..255; "12@-" lets
// channel 12 go. Applied over `park`, in order. None, with why in `why`, when malformed.
std::optional<std::array<std::int16_t, dmx::Channels>> ParsePark(
    std::string_view text, std::array<std::int16_t, dmx::Channels> park, std::string& why);
// As ParsePark takes it, ranges joined: "12@255,20-24@0"; empty when nothing is parked.
std::string ParkText(const std::array<std::int16_t, dmx::Channels>& park);

// The settings kept for the transmitters, one line each: "1-2 loss=fade:5:2 park=12@255 merge=ltp
// look=<1024 hexadecimal digits>", the words after the name optional. None for a line that is not
// one.
std::optional<std::pair<std::string, PortSettings>> ParsePortLine(std::string_view line);
std::string PortLine(const std::string& transmitter, const PortSettings& settings);
