#include "device/Ledger.h"

#include "device/CommandReport.h"

namespace device {
namespace {

// Bit 0 of the command byte is bit 8 of the operand.
int CodeOf(const ReportBytes& report) {
  return report[1] & ~1;
}

std::size_t ChannelOf(const ReportBytes& report) {
  return static_cast<std::size_t>((report[1] & 1) << 8 | report[2]);
}

// Enabling and disabling the transmission set the same thing.
int KindOf(const ReportBytes& report) {
  const int code = CodeOf(report);
  return code == EnableTransmissionCode ? DisableTransmissionCode : code;
}

}  // namespace

void Ledger::Append(std::size_t place) {
  const std::uint16_t last = prev_[End];
  next_[last] = static_cast<std::uint16_t>(place);
  prev_[place] = last;
  next_[place] = End;
  prev_[End] = static_cast<std::uint16_t>(place);
  ++waiting_;
}

void Ledger::Prepend(std::size_t place) {
  const std::uint16_t first = next_[End];
  prev_[first] = static_cast<std::uint16_t>(place);
  next_[place] = first;
  prev_[place] = End;
  next_[End] = static_cast<std::uint16_t>(place);
  ++waiting_;
}

void Ledger::Remove(std::size_t place) {
  next_[prev_[place]] = next_[place];
  prev_[next_[place]] = prev_[place];
  next_[place] = prev_[place] = static_cast<std::uint16_t>(place);
  --waiting_;
}

bool Ledger::DropMoot(bool oldestOnly) {
  bool dropped = false;
  for (std::size_t place = next_[End]; place != End;) {
    const std::size_t following = next_[place];
    if (place >= Channels) {
      for (std::size_t later = following; later != End; later = next_[later]) {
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
      if (!IsWaiting(slot) && slot != out_) return slot;
    }
    // Every slot waits, so some kind waits twice (unless the codes are ones the device does not
    // know, which have no kind to go by: then the oldest command goes).
    if (!DropMoot(true)) {
      for (std::size_t place = next_[End]; place != End; place = next_[place]) {
        if (place >= Channels) {
          Remove(place);
          break;
        }
      }
    }
  }
  return Places;
}

void Ledger::Put(const ReportBytes& report) {
  if (CodeOf(report) == SetChannelLevelCode) {
    const std::size_t channel = ChannelOf(report);
    replaced_[channel] = IsWaiting(channel);
    wanted_[channel] = report;
    if (!IsWaiting(channel)) Append(channel);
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
  Append(slot);
}

bool Ledger::Next(ReportBytes& report) {
  while (waiting_ > 0) {
    const std::size_t place = next_[End];
    Remove(place);
    report = wanted_[place];
    if (place < Channels && replaced_[place] && known_[place] && held_[place] == report[3])
      continue;
    out_ = place;
    outReport_ = report;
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
    stalled_ = stalled_ && result != HidHandle::WriteResult::Done;
    return;
  }
  stalled_ = true;
  DropMoot(false);
  // Sent again first, unless a newer report of its place or kind waits.
  if (place < Channels) {
    if (!IsWaiting(place)) Prepend(place);
    return;
  }
  for (std::size_t slot = Channels; slot < Places; ++slot) {
    if (IsWaiting(slot) && KindOf(wanted_[slot]) == KindOf(outReport_)) return;
  }
  // Its own slot was left free for it; after the drop of moot ones, others are free too.
  wanted_[place] = outReport_;
  Prepend(place);
}

}  // namespace device
