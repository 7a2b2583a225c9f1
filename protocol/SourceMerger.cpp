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

SourceMerger::Source* SourceMerger::Take(const SourceKey& key, std::uint8_t priority,
                                         std::optional<std::uint8_t> sequence,
                                         Clock::time_point now, std::string_view name,
                                         std::uint32_t from, bool& fresh) {
  fresh = false;
  Source* source = Find(key);
  if (source == nullptr) {
    if (SourceCount() >= limit_) {
      Source& lowest = *std::min_element(
          sources_.begin(), sources_.begin() + static_cast<std::ptrdiff_t>(limit_),
          [](const Source& a, const Source& b) { return a.Priority < b.Priority; });
      if (priority <= lowest.Priority) {
        if (!std::exchange(turnedAwayTold_, true) && OnTurnedAway) OnTurnedAway(name);
        return nullptr;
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
    source->Priority = priority;
    source->LastSeen = now;
    source->NameLength = std::min(name.size(), source->Name.size());
    std::copy_n(name.begin(), source->NameLength, source->Name.begin());
    fresh = true;
    due_ = std::min(due_, now + timeout_);
    if (OnSource) OnSource({source->Name.data(), source->NameLength}, true);
  }
  // Heard, in order or not: it is online, and back if it was found lost before the others
  // settled.
  source->Heard = true;
  source->Lost = false;
  if (!fresh && sequence && source->LastSequence) {
    // E1.31 clause 6.7.2: a packet up to 19 behind the last one, or a repeat, is out of order.
    // Packets of both START codes count in one sequence.
    const auto step = static_cast<std::int8_t>(*sequence - *source->LastSequence);
    if (step <= 0 && step > -20) return nullptr;
  }
  source->LastSequence = sequence;
  // An eighth of each new interval: steady enough to read, quick to follow a change of rate.
  const Clock::duration interval = now - source->LastSeen;
  source->Interval = source->Interval == Clock::duration::zero()
                         ? interval
                         : source->Interval + (interval - source->Interval) / 8;
  source->LastSeen = now;
  source->From = from;
  return source;
}

bool SourceMerger::Receive(const SourceKey& key, std::uint8_t priority,
                           std::optional<std::uint8_t> sequence,
                           std::span<const std::uint8_t> slots, Clock::time_point now,
                           std::string_view name, std::uint32_t from) {
  // A source lost meanwhile changes the merge even when this frame is not taken.
  const bool expired = Expire(now);
  bool fresh = false;
  Source* source = Take(key, priority, sequence, now, name, from, fresh);
  const bool settled = Settle();
  if (settled) Merge();
  if (source == nullptr) return expired || (settled && Changed());
  // Most frames repeat the last one: found out here, they merge nothing.
  const std::size_t count = std::min(slots.size(), source->Slots.size());
  if (source->Levels && priority == source->Priority && count == source->SlotCount &&
      std::equal(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(count),
                 source->Slots.begin())) {
    return expired || (settled && Changed());
  }
  if (latest_) {
    const std::uint64_t stamp = ++changes_;  // the slots of one packet change at once
    for (std::size_t i = 0; i < count; ++i) {
      if (!source->Levels || slots[i] != source->Slots[i]) source->Changed[i] = stamp;
    }
  }
  source->Levels = true;
  source->Priority = priority;
  source->SlotCount = count;
  std::copy_n(slots.begin(), source->SlotCount, source->Slots.begin());
  std::fill(source->Slots.begin() + static_cast<std::ptrdiff_t>(count), source->Slots.end(), 0);
  Merge();
  return Changed() || expired;
}

bool SourceMerger::ReceivePriorities(const SourceKey& key, std::optional<std::uint8_t> sequence,
                                     std::span<const std::uint8_t> priorities,
                                     Clock::time_point now, std::string_view name,
                                     std::uint32_t from) {
  const bool expired = Expire(now);
  bool fresh = false;
  const Source* known = Find(key);
  Source* source = Take(key, known ? known->Priority : 0, sequence, now, name, from, fresh);
  const bool settled = Settle();
  if (settled) Merge();
  if (source == nullptr) return expired || (settled && Changed());
  std::array<std::uint8_t, 512> given{};
  std::copy_n(priorities.begin(), std::min(priorities.size(), given.size()), given.begin());
  source->PerSlotSeen = now;
  due_ = std::min(due_, now + timeout_);
  if (source->PerSlot && given == source->Priorities) return expired || (settled && Changed());
  source->PerSlot = true;
  source->Priorities = given;
  Merge();
  return (Changed() && source->Levels) || expired;
}

bool SourceMerger::Terminate(const SourceKey& key) {
  Source* source = Find(key);
  if (source == nullptr) return false;
  Drop(*source);
  Merge();
  return Changed();
}

bool SourceMerger::Expire(Clock::time_point now) {
  // Nothing falls due before due_: a frame only ever moves its source's times later, so most
  // frames find nothing here at the cost of one comparison.
  if (!lost_ && now < due_) return false;
  const bool changed = Expired(now);
  due_ = Clock::time_point::max();
  lost_ = false;
  for (const Source& s : sources_) {
    if (!s.Used) continue;
    lost_ = lost_ || s.Lost;
    if (!s.Lost) due_ = std::min(due_, s.LastSeen + timeout_);
    if (s.PerSlot) due_ = std::min(due_, s.PerSlotSeen + timeout_);
  }
  if (samplingUntil_) due_ = std::min(due_, *samplingUntil_);
  return changed;
}

bool SourceMerger::Expired(Clock::time_point now) {
  bool changed = false;
  // Sources silent past the timeout are lost; they keep their slots while the others settle.
  bool found = false;
  for (Source& s : sources_) {
    if (!s.Used || s.Lost || now - s.LastSeen <= timeout_) continue;
    if (!found) {
      for (Source& other : sources_)
        other.Heard = false;
    }
    s.Lost = true;
    lost_ = true;
    found = true;
  }
  changed = Settle();
  for (Source& s : sources_) {
    if (s.Used && s.PerSlot && now - s.PerSlotSeen > timeout_) {
      s.PerSlot = false;  // back to the packet's priority
      changed = true;
    }
  }
  if (samplingUntil_ && now >= *samplingUntil_) {
    samplingUntil_.reset();
    changed = changed || SourceCount() > 0;
  }
  if (!changed) return false;
  Merge();
  return Changed();
}

bool SourceMerger::Settle() {
  if (!lost_) return false;
  const bool lost = std::any_of(sources_.begin(), sources_.end(),
                                [](const Source& s) { return s.Used && s.Lost; });
  const bool settled = std::all_of(sources_.begin(), sources_.end(),
                                   [](const Source& s) { return !s.Used || s.Lost || s.Heard; });
  if (!lost || !settled) return false;
  for (Source& s : sources_) {
    if (s.Used && s.Lost) Drop(s);
  }
  return true;
}

std::optional<Clock::time_point> SourceMerger::NextExpiry() const {
  // The sampling period's end matters only to sources.
  std::optional<Clock::time_point> next =
      SourceCount() > 0 ? samplingUntil_ : std::optional<Clock::time_point>();
  const auto sooner = [&next](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  for (const Source& s : sources_) {
    if (!s.Used) continue;
    // A lost source waits for the others: their own timeouts, or their next frame, settle it.
    if (!s.Lost) sooner(s.LastSeen + timeout_);
    if (s.PerSlot) sooner(s.PerSlotSeen + timeout_);
  }
  return next;
}

void SourceMerger::Drop(Source& source) {
  const std::array<char, NameSize> name = source.Name;
  const std::size_t length = source.NameLength;
  source = Source{};
  if (OnSource) OnSource({name.data(), length}, false);
}

void SourceMerger::SetLatestTakesPrecedence(bool on) {
  if (on == latest_) return;
  latest_ = on;
  for (Source& source : sources_)
    source.Changed.fill(0);
  changes_ = 0;
  if (latest_) MergeLatest();
}

void SourceMerger::Merge() {
  MergeHighest();
  if (latest_) MergeLatest();
}

void SourceMerger::MergeLatest() {
  // The same priorities as the highest merge; among equals, the latest change, then the first.
  const bool perSlot = std::any_of(sources_.begin(), sources_.end(),
                                   [](const Source& s) { return s.Used && s.Levels && s.PerSlot; });
  int top = -1;
  for (const Source& s : sources_) {
    if (s.Used && s.Levels) top = std::max(top, static_cast<int>(s.Priority));
  }
  std::array<int, 512> priority;
  priority.fill(-1);
  std::array<std::uint64_t, 512> when{};
  latestPlaces_.fill(NoSource);
  for (std::size_t place = 0; place < sources_.size(); ++place) {
    const Source& s = sources_[place];
    if (!s.Used || !s.Levels) continue;
    for (std::size_t i = 0; i < s.SlotCount; ++i) {
      const int p = s.PerSlot ? s.Priorities[i] : s.Priority;
      if ((s.PerSlot && p == 0) || (!perSlot && p != top)) continue;
      if (p < priority[i] || (p == priority[i] && s.Changed[i] <= when[i])) continue;
      priority[i] = p;
      when[i] = s.Changed[i];
      latestPlaces_[i] = static_cast<std::uint8_t>(place);
    }
  }
  for (std::size_t i = 0; i < latestLevels_.size(); ++i) {
    if (latestPlaces_[i] != NoSource) latestLevels_[i] = sources_[latestPlaces_[i]].Slots[i];
  }
}

void SourceMerger::MergeHighest() {
  // Most universes have one source, with one priority for its slots: it gives them all.
  const Source* one = nullptr;
  std::size_t sending = 0;
  for (const Source& s : sources_) {
    if (!s.Used || !s.Levels) continue;
    ++sending;
    one = &s;
  }
  if (sending == 1 && !one->PerSlot) {
    std::copy_n(one->Slots.begin(), one->SlotCount, levels_.begin());
    const auto place = static_cast<std::uint8_t>(one - sources_.data());
    std::fill_n(places_.begin(), one->SlotCount, place);
    std::fill(places_.begin() + static_cast<std::ptrdiff_t>(one->SlotCount), places_.end(),
              NoSource);
    return;
  }
  // Without priorities per slot, one priority wins the universe: the highest level among its
  // sources, slot by slot.
  const bool perSlot = std::any_of(sources_.begin(), sources_.end(),
                                   [](const Source& s) { return s.Used && s.Levels && s.PerSlot; });
  if (!perSlot) {
    int top = -1;
    for (const Source& s : sources_) {
      if (s.Used && s.Levels) top = std::max(top, static_cast<int>(s.Priority));
    }
    // Two passes without branches, so that they run on the processor's vectors: the highest
    // level of each slot, then the first source that gives it.
    std::array<std::uint8_t, 512> high{};
    std::size_t carried = 0;
    for (const Source& s : sources_) {
      if (!s.Used || !s.Levels || s.Priority != top) continue;
      carried = std::max(carried, s.SlotCount);
      // Over every slot: those past its count are 0 (Receive keeps them so), and fixed bounds
      // let the compiler use vectors.
      for (std::size_t i = 0; i < high.size(); ++i)
        high[i] = std::max(high[i], s.Slots[i]);
    }
    std::array<std::uint8_t, 512> places;
    places.fill(NoSource);
    for (std::size_t place = 0; place < sources_.size(); ++place) {
      const Source& s = sources_[place];
      if (!s.Used || !s.Levels || s.Priority != top) continue;
      const auto at = static_cast<std::uint8_t>(place);
      // Bytes throughout, one lane a slot: 1 where it carries the slot.
      std::array<std::uint8_t, 512> inside{};
      std::fill_n(inside.begin(), s.SlotCount, std::uint8_t{1});
      for (std::size_t i = 0; i < places.size(); ++i) {
        const auto free = static_cast<std::uint8_t>(places[i] == NoSource);
        const auto highest = static_cast<std::uint8_t>(s.Slots[i] == high[i]);
        const auto take = static_cast<std::uint8_t>(free & highest & inside[i]);
        const auto mask = static_cast<std::uint8_t>(0 - take);
        places[i] = static_cast<std::uint8_t>((mask & at) | (~mask & places[i]));
      }
    }
    std::copy_n(high.begin(), carried, levels_.begin());
    places_ = places;
    return;
  }
  std::array<int, 512> highest;
  highest.fill(-1);
  places_.fill(NoSource);
  // Per slot: the highest priority among the sources that drive it, then the highest level.
  std::array<int, 512> priority;
  priority.fill(-1);
  for (std::size_t place = 0; place < sources_.size(); ++place) {
    const Source& s = sources_[place];
    if (!s.Used || !s.Levels) continue;
    for (std::size_t i = 0; i < s.SlotCount; ++i) {
      const int p = s.PerSlot ? s.Priorities[i] : s.Priority;
      if (s.PerSlot && p == 0) continue;  // it does not drive this slot
      if (p < priority[i] || (p == priority[i] && s.Slots[i] <= highest[i])) continue;
      priority[i] = p;
      highest[i] = s.Slots[i];
      places_[i] = static_cast<std::uint8_t>(place);
    }
  }
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    if (highest[i] >= 0) levels_[i] = static_cast<std::uint8_t>(highest[i]);
  }
}

}  // namespace net
