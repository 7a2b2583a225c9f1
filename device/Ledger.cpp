/*
 * Picks the next report for a device and settles what becomes of it once its write has ended. Put
 * files a level under its channel's index and a command in a slot after the channels. Next unlinks
 * the first place and notes it in out_, and Done must follow before the next Next, since it works
 * from that note. Nothing here locks: ReportWriter makes these calls with its mutex held.
 */
#include "device/Ledger.h"

#include "device/CommandReport.h"

namespace device {
namespace {

// Bit 0 of the command byte is bit 8 of the operand.
int CodeOf(const ReportBytes& report) {
  return report[1] & ~1;
}

// The result runs from 0 to 511, so it fits the channel places: bit 0 of report[1] set and
// report[2] at 44 give 256 + 44 = 300.
std::size_t ChannelOf(const ReportBytes& report) {
  return static_cast<std::size_t>((report[1] & 1) << 8 | report[2]);
}

// Enabling and disabling the transmission set the same thing.
int KindOf(const ReportBytes& report) {
  const int code = CodeOf(report);
  return code == EnableTransmissionCode ? DisableTransmissionCode : code;
}

}  // namespace

// The place must not be waiting already. An empty ring's anchor links to itself, so the same
// writes serve for the first place.
void Ledger::Append(std::size_t place, Lane lane) {
  const std::size_t end = Anchor(lane);
  const std::uint16_t last = prev_[end];
  next_[last] = static_cast<std::uint16_t>(place);
  prev_[place] = last;
  next_[place] = static_cast<std::uint16_t>(end);
  prev_[end] = static_cast<std::uint16_t>(place);
  lane_[place] = lane;
  ++waiting_;
}

void Ledger::Prepend(std::size_t place, Lane lane) {
  const std::size_t end = Anchor(lane);
  const std::uint16_t first = next_[end];
  prev_[first] = static_cast<std::uint16_t>(place);
  next_[place] = first;
  prev_[place] = static_cast<std::uint16_t>(end);
  next_[end] = static_cast<std::uint16_t>(place);
  lane_[place] = lane;
  ++waiting_;
}

std::size_t Ledger::First() const {
  const std::size_t first = next_[Anchor(Lane::Hand)];
  return first != Anchor(Lane::Hand) ? first : next_[Anchor(Lane::Other)];
}

// Past the hand's ring the walk goes on in the other; if that is empty, the result is its anchor,
// which ends the walk.
std::size_t Ledger::After(std::size_t place) const {
  const std::size_t next = next_[place];
  return next == Anchor(Lane::Hand) ? next_[Anchor(Lane::Other)] : next;
}

void Ledger::Remove(std::size_t place) {
  next_[prev_[place]] = next_[place];
  prev_[next_[place]] = prev_[place];
  // Linked to itself, the place counts as not waiting for IsWaiting.
  next_[place] = prev_[place] = static_cast<std::uint16_t>(place);
  --waiting_;
}

bool Ledger::DropMoot(bool oldestOnly) {
  bool dropped = false;
  const std::size_t last = Anchor(Lane::Other);
  for (std::size_t place = First(); place != last;) {
    // Read before Remove links the place to itself, which would hold the walk there forever.
    const std::size_t following = After(place);
    if (place >= Channels) {
      // Later means later in sending order: of a waiting enable, level and disable in one lane,
      // only the enable goes.
      for (std::size_t later = following; later != last; later = After(later)) {
        if (later < Channels || KindOf(wanted_[later]) != KindOf(wanted_[place])) continue;
        Remove(place);
        if (oldestOnly) return true;
        dropped = true;
        break;
      }
    }
    place = following;
  }
  return dropped;
}

std::size_t Ledger::FreeSlot() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (std::size_t slot = Channels; slot < Places; ++slot) {
      // The slot of the report being written is passed over, as Done may put that report back
      // there.
      if (!IsWaiting(slot) && slot != out_) return slot;
    }
    // Every slot waits, so some kind waits twice (unless the codes are ones the device does not
    // know, which have no kind to go by: then the oldest command goes).
    if (!DropMoot(true)) {
      for (std::size_t place = First(); place != Anchor(Lane::Other); place = After(place)) {
        if (place >= Channels) {
          Remove(place);
          break;
        }
      }
    }
  }
  return Places;
}

void Ledger::Put(const ReportBytes& report, Lane lane) {
  if (CodeOf(report) == SetChannelLevelCode) {
    const std::size_t channel = ChannelOf(report);
    // Noted before Append makes the channel wait. A level put on a channel that is not waiting
    // goes out even if the device holds it already.
    replaced_[channel] = IsWaiting(channel);
    wanted_[channel] = report;
    if (IsWaiting(channel) && lane == Lane::Hand && lane_[channel] != lane) Remove(channel);
    if (!IsWaiting(channel)) Append(channel, lane);
    return;
  }
  if (stalled_) {
    for (std::size_t slot = Channels; slot < Places; ++slot) {
      if (IsWaiting(slot) && KindOf(wanted_[slot]) == KindOf(report)) Remove(slot);
    }
  }
  const std::size_t slot = FreeSlot();
  if (slot == Places) return;
  wanted_[slot] = report;
  Append(slot, lane);
}

bool Ledger::Next(ReportBytes& report) {
  while (waiting_ > 0) {
    const std::size_t place = First();
    const Lane lane = lane_[place];
    Remove(place);
    report = wanted_[place];
    // With 100 held and 150 waiting, a newer 100 leaves nothing to send.
    if (place < Channels && replaced_[place] && known_[place] && held_[place] == report[3])
      continue;
    out_ = place;
    // A copy, since a Put during the write may overwrite wanted_ for this channel.
    outReport_ = report;
    outLane_ = lane;
    return true;
  }
  return false;
}

void Ledger::Done(HidHandle::WriteResult result) {
  const std::size_t place = out_;
  out_ = End;
  if (place == End) return;
  if (place < Channels) {
    held_[place] = outReport_[3];
    known_[place] = result == HidHandle::WriteResult::Done;
  }
  if (result != HidHandle::WriteResult::TimedOut) {
    // A failed write neither starts nor ends a stall.
    stalled_ = stalled_ && result != HidHandle::WriteResult::Done;
    return;
  }
  stalled_ = true;
  // Commands queued before the stall were not thinned by Put, so they are thinned here.
  DropMoot(false);
  // Sent again first, unless a newer report of its place or kind waits.
  if (place < Channels) {
    // If the channel is not waiting, no Put replaced its level during the write, so wanted_ still
    // has it.
    if (!IsWaiting(place)) Prepend(place, outLane_);
    return;
  }
  for (std::size_t slot = Channels; slot < Places; ++slot) {
    if (IsWaiting(slot) && KindOf(wanted_[slot]) == KindOf(outReport_)) return;
  }
  // Its own slot was left free for it; after the drop of moot ones, others are free too.
  wanted_[place] = outReport_;
  Prepend(place, outLane_);
}

Ledger::Holding Ledger::Holds() const {
  Holding holds{};
  for (std::size_t i = 0; i < Channels; ++i)
    holds[i] = known_[i] ? static_cast<std::int16_t>(held_[i]) : std::int16_t{-1};
  return holds;
}

}  // namespace device
