/*
 * Turns the universes of a port's inputs into the levels its output is sent. Update copies an
 * input's slice into inputs_, merges the inputs that have sources into merged_ and base_, and
 * sends what changed; SetLevel writes base_ by hand. Staged picks what a channel shows from its
 * park, its hold and the loss stage over base_, and Show sends where that differs from levels_,
 * the record of what was last shown. Time comes from outside: Lost and FadeStep set tick_, and a
 * caller must run Tick once it is due, or a loss stands still.
 */
#include "port/Port.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "device/RangeCheck.h"

namespace port {

namespace {

constexpr int MinPacketSize = 24;

// Channel 1..512 to array place 0..511; it throws before an array is touched.
std::size_t Index(int channel) {
  if (channel < 1 || channel > dmx::Channels) throw device::ERangeError();
  return static_cast<std::size_t>(channel - 1);
}

}  // namespace

Port::Port(std::vector<Range> inputs) : ranges_(std::move(inputs)) {
  if (ranges_.size() > MaxInputs) throw std::length_error("a port takes at most 8 inputs");
  for (std::size_t k = 0; k < ranges_.size(); ++k) {
    const Range& r = ranges_[k];
    // The last port channel an input reaches is At + Last - First: channels 101..200 at 413 end at
    // 512 and fit, at 414 they throw.
    if (r.First < 1 || r.Last < r.First || r.Last > dmx::Channels || r.At < 1 ||
        r.At + r.Last - r.First > dmx::Channels)
      throw std::out_of_range("an input's channels lie outside the universe or the port");
    // Bit k stands for input k, so the eight bits of a taker byte are what limits a port to
    // MaxInputs.
    for (int c = r.At; c <= r.At + r.Last - r.First; ++c)
      takers_[static_cast<std::size_t>(c - 1)] |= static_cast<std::uint8_t>(1U << k);
  }
  inputs_.resize(ranges_.size());
  places_.resize(ranges_.size(), Unset());
  live_.resize(ranges_.size());
}

std::uint8_t Port::Level(int channel) const {
  return levels_[Index(channel)];
}

void Port::Announce(int packetSize) {
  if (Out == nullptr) return;
  Out->Transmission(transmitting_, Hand);
  // A size still 0 has no encoding: the smallest is announced.
  if (transmitting_) Out->PacketSize(std::max(packetSize, MinPacketSize), Hand);
}

void Port::SendPacketSize(int packetSize) {
  if (transmitting_ && Out != nullptr) Out->PacketSize(packetSize, Hand);
}

void Port::SetLevel(int channel, int level) {
  const std::size_t i = Index(channel);
  // merged_ is left alone, which is what lets the hand's level last: with 100 merged and 200 set
  // here, an update that merges to 100 again changes nothing, one that merges to 101 replaces the
  // 200.
  base_[i] = device::RangeChecked<std::uint8_t>(level);
  origins_[i] = ByHand;
  Set(channel, Staged(i), Hand);
}

void Port::Set(int channel, std::uint8_t level, bool hand) {
  // Stored even while nothing is sent, so that SendLevels can bring a later output up to date.
  levels_[Index(channel)] = level;
  if (transmitting_ && Out != nullptr) Out->Level(channel, level, hand);
}

void Port::SendLevels() {
  if (!transmitting_ || Out == nullptr) return;
  for (int channel = 1; channel <= dmx::Channels; ++channel) {
    const std::uint8_t level = levels_[static_cast<std::size_t>(channel - 1)];
    if (level != 0) Out->Level(channel, level, false);
  }
}

std::uint8_t Port::Staged(std::size_t i) const {
  // Park is asked before hold, so it wins. Only -1 means unset: a channel parked or held at 0
  // stays dark.
  if (parked_[i] >= 0) return static_cast<std::uint8_t>(parked_[i]);
  if (held_[i] >= 0) return static_cast<std::uint8_t>(held_[i]);
  const bool toLook = loss_.Goes == Loss::Then::Look && look_;
  switch (stage_) {
    case Stage::Starting:
      return look_ ? (*look_)[i] : base_[i];
    case Stage::Live:
    case Stage::Holding:
      return base_[i];
    case Stage::Fading: {
      const int target = toLook ? (*look_)[i] : 0;
      const int from = fadeFrom_[i];
      // The cast drops the fraction, so a step never passes its target: from 200 to 0 at progress
      // 0.25 gives 150, from 10 to 255 at 0.5 gives 10 + 122 = 132.
      return static_cast<std::uint8_t>(from + static_cast<int>((target - from) * progress_));
    }
    case Stage::Faded:
      return toLook ? (*look_)[i] : 0;
  }
  return base_[i];
}

void Port::Show(bool hand) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const std::uint8_t level = Staged(i);
    // Channels already showing their level are skipped, so this may run after any change of stage,
    // park or hold. The callback's span points into changed_, which the next Show or Update
    // overwrites.
    if (level == levels_[i]) continue;
    const int channel = static_cast<int>(i) + 1;
    Set(channel, level, hand);
    changed_[count++] = {channel, level};
  }
  if (count > 0 && OnUpdated) OnUpdated(std::span(changed_).first(count));
}

void Port::Update(Input input, const dmx::Levels& universe, std::span<const std::uint8_t> places,
                  bool live) {
  const std::size_t in = input;
  const Range& range = ranges_.at(in);
  const auto first = static_cast<std::size_t>(range.First - 1);
  const auto at = static_cast<std::size_t>(range.At - 1);
  const auto count = static_cast<std::size_t>(range.Last - range.First + 1);
  dmx::Levels& levels = inputs_[in];
  // Latest takes precedence: the input that changed a channel last gives it.
  if (ltp_ && live) {
    for (std::size_t i = 0; i < count; ++i) {
      // Compared before the copy below overwrites the input's old levels. An input that had no
      // sources until now counts as changing each of its channels, even where the level is the
      // same.
      if (universe[first + i] != levels[at + i] || !live_[in])
        latest_[at + i] = static_cast<std::uint8_t>(in);
    }
  }
  std::copy_n(universe.begin() + static_cast<std::ptrdiff_t>(first), count,
              levels.begin() + static_cast<std::ptrdiff_t>(at));
  Origins& from = places_[in];
  for (std::size_t i = 0; i < count; ++i)
    from[at + i] = first + i < places.size() ? places[first + i] : Nobody;
  live_[in] = live;
  unsigned liveInputs = 0;
  for (std::size_t k = 0; k < live_.size(); ++k)
    liveInputs |= live_[k] ? 1U << k : 0U;
  // Returning before the merge keeps base_ and merged_ at the last look. Lost runs only from Live,
  // so further updates without sources do not start the hold time again.
  if (liveInputs == 0) {  // the last look holds, for as long as the loss behaviour says
    if (stage_ == Stage::Live) Lost(Now());
    return;
  }
  // A source is back, or the first: the inputs again, at once.
  heard_ = true;
  // After any other stage the shown levels may stand anywhere, also on channels outside this
  // input's range. The loop then only updates base_, and Show at the end sends every difference.
  const bool back = stage_ != Stage::Live;
  stage_ = Stage::Live;
  tick_.reset();
  // Only this input's channels can have changed: the others' inputs and their sources did not.
  std::size_t changed = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const unsigned takers = takers_[i] & liveInputs;
    if (takers == 0) continue;  // no input with sources takes it: it holds
    auto giver = static_cast<std::size_t>(std::countr_zero(takers));
    std::uint8_t level = inputs_[giver][i];
    // Clearing the lowest set bit leaves the other takers: 0101 (inputs 0 and 2) leaves 0100, so
    // input 0 gives the first level and input 2 is compared with it.
    if ((takers & (takers - 1)) != 0) {  // more than one input takes it
      // The latest input counts only if it takes this channel and has sources; otherwise the
      // highest level decides.
      if (ltp_ && (takers >> latest_[i] & 1U) != 0) {
        giver = latest_[i];
        level = inputs_[giver][i];
      } else {
        for (unsigned rest = takers & (takers - 1); rest != 0; rest &= rest - 1) {
          const auto k = static_cast<std::size_t>(std::countr_zero(rest));
          // Strictly greater: at equal levels the input earlier in the list stays the giver.
          if (inputs_[k][i] > level) {
            level = inputs_[k][i];
            giver = k;
          }
        }
      }
    }
    const std::uint8_t place = places_[giver][i];
    const std::uint8_t origin =
        place == Nobody ? Nobody : OriginOf(static_cast<Input>(giver), place);
    // A channel set by hand keeps its origin until the network changes it.
    if (level == merged_[i]) {
      if (origins_[i] != ByHand) origins_[i] = origin;
      continue;
    }
    // Recorded also for parked and held channels, so that letting one go shows what the inputs say
    // by then.
    merged_[i] = level;
    base_[i] = level;
    origins_[i] = origin;
    if (back || parked_[i] >= 0 || held_[i] >= 0) continue;  // sent below, parked or held
    levels_[i] = level;
    const int channel = static_cast<int>(i) + 1;
    if (transmitting_ && Out != nullptr) Out->Level(channel, level, false);
    changed_[changed++] = {channel, level};
  }
  if (changed > 0 && OnUpdated) OnUpdated(std::span(changed_).first(changed));
  if (back) Show(false);
}

void Port::Lost(dmx::Clock::time_point now) {
  if (loss_.Goes == Loss::Then::Hold) return;  // the last look, for good
  stage_ = Stage::Holding;
  // With `After` at 0 the stage is due at once, but it still takes a Tick to leave Holding.
  tick_ = now + loss_.After;
}

void Port::Tick(dmx::Clock::time_point now) {
  if (!tick_ || now < *tick_) return;
  if (stage_ == Stage::Holding) {
    stage_ = Stage::Fading;
    // The fade counts from this call, not from when it was due: a late Tick delays the fade
    // instead of skipping its beginning. It starts from the levels as shown, parks and holds
    // included.
    fadeStart_ = now;
    fadeFrom_ = levels_;
    progress_ = 0;
  }
  if (stage_ == Stage::Fading) FadeStep(now);
}

void Port::FadeStep(dmx::Clock::time_point now) {
  const auto elapsed = now - fadeStart_;
  // A fade time of 0 is caught before the division and ends the fade in its first step.
  progress_ = loss_.Fade.count() <= 0 || elapsed >= loss_.Fade
                  ? 1.0
                  : std::chrono::duration<double>(elapsed) / loss_.Fade;
  if (progress_ >= 1) {
    stage_ = Stage::Faded;
    tick_.reset();
    Show(false);
    return;
  }
  Show(false);
  // The next step at the device's pace: each level changed is a report, and a transmitter takes
  // about one a millisecond; never more often than a console's frames.
  std::size_t moving = 0;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const bool toLook = loss_.Goes == Loss::Then::Look && look_;
    if (parked_[i] < 0 && held_[i] < 0 && levels_[i] != (toLook ? (*look_)[i] : 0)) ++moving;
  }
  // One millisecond for each channel still moving, at least 23: 10 channels step every 23 ms, 512
  // every 512 ms.
  const auto step = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(23),
                                                        std::chrono::milliseconds(moving));
  // Capped at the fade's end so that the last step is on time: 512 channels over 1000 ms step at
  // 0, 512 and 1000.
  tick_ = std::min(now + step, fadeStart_ + loss_.Fade);
}

void Port::SetLoss(const Loss& loss, dmx::Clock::time_point now) {
  loss_ = loss;
  if (stage_ == Stage::Starting || stage_ == Stage::Live) return;
  // A loss under way follows the new behaviour from the last look.
  stage_ = Stage::Live;
  tick_.reset();
  Lost(now);
  Show(false);
}

void Port::SetLook(const std::optional<dmx::Levels>& look) {
  look_ = look;
  // Before any source was heard a look is shown at once. Later it only serves a loss, where a fade
  // under way turns to the new look, since Staged reads look_ each time.
  if (!heard_ && look_ && stage_ == Stage::Live) stage_ = Stage::Starting;
  if (stage_ == Stage::Starting && !look_) stage_ = Stage::Live;
  Show(false);
}

void Port::SetLatestTakesPrecedence(bool ltp) {
  ltp_ = ltp;
  // Input 0 leads wherever it takes a channel, until another input changes it. Nothing is merged
  // here; the next Update applies the choice.
  latest_.fill(0);
}

void Port::ShowChannel(int channel, bool hand) {
  const std::size_t i = Index(channel);
  const std::uint8_t shown = Staged(i);
  if (shown == levels_[i]) return;
  Set(channel, shown, hand);
  const dmx::ChannelLevel changed{channel, shown};
  if (OnUpdated) OnUpdated(std::span(&changed, 1));
}

void Port::Park(int channel, std::optional<std::uint8_t> level) {
  parked_[Index(channel)] = level ? static_cast<std::int16_t>(*level) : std::int16_t{-1};
  ShowChannel(channel, false);
}

void Port::Hold(int channel, std::optional<std::uint8_t> level) {
  held_[Index(channel)] = level ? static_cast<std::int16_t>(*level) : std::int16_t{-1};
  ShowChannel(channel, true);
}

void Port::Release() {
  // Cleared together, then shown in one pass: one OnUpdated for all the channels, where Hold
  // reports them singly.
  held_ = None();
  Show(false);
}

}  // namespace port
