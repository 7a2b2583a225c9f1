#include "protocol/SourceMerger.h"

#include <algorithm>
#include <utility>

namespace net {

SourceMerger::SourceMerger(std::size_t sourceLimit, Clock::duration timeout)
    : limit_(std::min(sourceLimit, MaxSources)), timeout_(timeout) {}

const SourceMerger::Source* SourceMerger::Find(const SourceKey& key) const {
  for (const Source& s : sources_) {
    if (s.Used && s.Key == key) return &s;
  }
  return nullptr;
}

SourceMerger::Source* SourceMerger::Find(const SourceKey& key) {
  return const_cast<Source*>(std::as_const(*this).Find(key));
}

bool SourceMerger::Has(const SourceKey& key) const {
  return Find(key) != nullptr;
}

std::size_t SourceMerger::SourceCount() const {
  return static_cast<std::size_t>(
      std::count_if(sources_.begin(), sources_.end(), [](const Source& s) { return s.Used; }));
}

bool SourceMerger::Receive(const SourceKey& key, std::uint8_t priority,
                           std::optional<std::uint8_t> sequence,
                           std::span<const std::uint8_t> slots, Clock::time_point now,
                           std::string_view name, std::uint32_t from) {
  // A source lost meanwhile changes the merge even when this frame is not taken.
  const bool expired = Expire(now);
  Source* source = Find(key);
  if (source == nullptr) {
    if (SourceCount() >= limit_) {
      Source& lowest = *std::min_element(
          sources_.begin(), sources_.begin() + static_cast<std::ptrdiff_t>(limit_),
          [](const Source& a, const Source& b) { return a.Priority < b.Priority; });
      if (priority <= lowest.Priority) {
        if (!std::exchange(turnedAwayTold_, true) && OnTurnedAway) OnTurnedAway(name);
        return expired;
      }
      Drop(lowest);
    } else {
      turnedAwayTold_ = false;
    }
    source =
        &*std::find_if(sources_.begin(), sources_.end(), [](const Source& s) { return !s.Used; });
    *source = Source{};
    source->Used = true;
    source->Key = key;
    source->LastSeen = now;
    source->NameLength = std::min(name.size(), source->Name.size());
    std::copy_n(name.begin(), source->NameLength, source->Name.begin());
    if (OnSource) OnSource({source->Name.data(), source->NameLength}, true);
  } else if (sequence && source->LastSequence) {
    // E1.31 clause 6.7.2: a packet up to 19 behind the last one, or a repeat, is out of order.
    const auto step = static_cast<std::int8_t>(*sequence - *source->LastSequence);
    if (step <= 0 && step > -20) return expired;
  }
  source->LastSequence = sequence;
  // An eighth of each new interval: steady enough to read, quick to follow a change of rate.
  const Clock::duration interval = now - source->LastSeen;
  source->Interval = source->Interval == Clock::duration::zero()
                         ? interval
                         : source->Interval + (interval - source->Interval) / 8;
  source->LastSeen = now;
  source->From = from;
  // Most frames repeat the last one: found out here, they merge nothing.
  const std::size_t count = std::min(slots.size(), source->Slots.size());
  if (priority == source->Priority && count == source->SlotCount &&
      std::equal(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(count),
                 source->Slots.begin())) {
    return expired;
  }
  source->Priority = priority;
  source->SlotCount = count;
  std::copy_n(slots.begin(), source->SlotCount, source->Slots.begin());
  Merge();
  return true;
}

bool SourceMerger::Terminate(const SourceKey& key) {
  Source* source = Find(key);
  if (source == nullptr) return false;
  Drop(*source);
  Merge();
  return true;
}

bool SourceMerger::Expire(Clock::time_point now) {
  bool dropped = false;
  for (Source& s : sources_) {
    if (s.Used && now - s.LastSeen > timeout_) {
      Drop(s);
      dropped = true;
    }
  }
  if (dropped) Merge();
  return dropped;
}

std::optional<Clock::time_point> SourceMerger::NextExpiry() const {
  std::optional<Clock::time_point> next;
  for (const Source& s : sources_) {
    if (s.Used && (!next || s.LastSeen + timeout_ < *next)) next = s.LastSeen + timeout_;
  }
  return next;
}

void SourceMerger::Drop(Source& source) {
  const std::array<char, NameSize> name = source.Name;
  const std::size_t length = source.NameLength;
  source = Source{};
  if (OnSource) OnSource({name.data(), length}, false);
}

void SourceMerger::Merge() {
  int top = -1;
  for (const Source& s : sources_) {
    if (s.Used) top = std::max(top, static_cast<int>(s.Priority));
  }
  places_.fill(NoSource);
  if (top < 0) return;  // no source: hold the last look

  std::array<int, 512> highest;
  highest.fill(-1);
  for (std::size_t place = 0; place < sources_.size(); ++place) {
    const Source& s = sources_[place];
    if (!s.Used || s.Priority != top) continue;
    for (std::size_t i = 0; i < s.SlotCount; ++i) {
      if (s.Slots[i] <= highest[i]) continue;
      highest[i] = s.Slots[i];
      places_[i] = static_cast<std::uint8_t>(place);
    }
  }
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    if (highest[i] >= 0) levels_[i] = static_cast<std::uint8_t>(highest[i]);
  }
}

}  // namespace net
