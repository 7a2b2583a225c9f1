#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "dmx/Clock.h"
#include "dmx/Levels.h"

namespace net {

using dmx::Clock;
// A source's identity: its CID in sACN, its IPv4 address in Art-Net.
using SourceKey = std::array<std::uint8_t, 16>;

// The sources of one universe and what they add up to, slot by slot: the source of highest
// priority for the slot wins, and sources at that priority merge highest-takes-precedence. A
// source's priority is its packet's, for every slot it carries, unless it sends priorities per
// slot (sACN's START code 0xDD, ETC's per-address priority): then each slot has its own, 0
// meaning that it does not drive the slot, until its 0xDD packets stop for the timeout. While no
// source gives priorities per slot, the highest packet priority takes the whole universe (E1.31's
// rule): a slot that none of its sources carries is not taken by a lower one. A slot that no
// source drives, and every slot once the last source is gone, keeps its level: a sender that
// sends only on change must not black the output out.
//
// Two times keep a look from stepping through lower priorities. The sampling period
// (StartSampling): a merge that starts gathers its sources before it tells what they add up to,
// so that the source of lower priority heard first does not flash. The settle time: once a
// source falls silent, it keeps its slots until every other source has been heard again or has
// fallen silent too, and those lost together go together.
class SourceMerger {
 public:
  static constexpr Clock::duration SamplingPeriod = std::chrono::milliseconds(1500);
  // Storage is fixed: while every place is taken, a new source takes the place of the one of
  // lowest priority, if its own is higher; otherwise it is turned away until a place frees.
  static constexpr std::size_t MaxSources = 8;

  SourceMerger(std::size_t sourceLimit, Clock::duration timeout);

  // How much of a source's name is kept, to tell of it.
  static constexpr std::size_t NameSize = 96;

  // A frame of levels; first drops the sources that fell silent. False when the merge stays as it
  // was: no source lost, and the frame not taken for an old or repeated sequence number, or from a
  // new source while every place is taken, or the same as its source's last. `name` is kept for a
  // new source.
  bool Receive(const SourceKey& key, std::uint8_t priority, std::optional<std::uint8_t> sequence,
               std::span<const std::uint8_t> slots, Clock::time_point now,
               std::string_view name = {}, std::uint32_t from = 0);
  // The same, with the name made by `name()` only for a source that is new once the silent ones
  // are dropped: one that comes back after its loss is named again.
  // `from`: the address it sends from, to show.
  template <typename MakeName>
  bool ReceiveNamed(const SourceKey& key, std::uint8_t priority,
                    std::optional<std::uint8_t> sequence, std::span<const std::uint8_t> frame,
                    Clock::time_point now, const MakeName& name, std::uint32_t from = 0) {
    const bool lost = Expire(now);
    const bool taken = Has(key)
                           ? Receive(key, priority, sequence, frame, now, std::string_view(), from)
                           : Receive(key, priority, sequence, frame, now, name(), from);
    return taken || lost;
  }
  // A source's priorities per slot (0xDD): 0..200, missing slots 0. The same rules as Receive.
  bool ReceivePriorities(const SourceKey& key, std::optional<std::uint8_t> sequence,
                         std::span<const std::uint8_t> priorities, Clock::time_point now,
                         std::string_view name = {}, std::uint32_t from = 0);
  // Gathers the sources from `now` for the sampling period: until then nothing is told as merged.
  void StartSampling(Clock::time_point now) {
    samplingUntil_ = now + SamplingPeriod;
    due_ = std::min(due_, *samplingUntil_);
  }
  bool Sampling() const { return samplingUntil_.has_value(); }
  // Whether the source has a place.
  bool Has(const SourceKey& key) const;
  // The source ends its stream at once.
  bool Terminate(const SourceKey& key);
  // What time changes: the sources silent for longer than the timeout are lost (once settled),
  // priorities per slot that stopped fall back to the packet's, and the sampling period ends.
  // True when the merge is to be told again.
  bool Expire(Clock::time_point now);
  // When Expire has something to do next; none while nothing waits.
  std::optional<Clock::time_point> NextExpiry() const;

  // Among the sources at a slot's priority, the one that changed the slot last instead of the
  // highest level: kept beside the highest while asked for, for the outputs that merge latest.
  void SetLatestTakesPrecedence(bool on);
  bool LatestTakesPrecedence() const { return latest_; }
  const dmx::Levels& Levels() const { return levels_; }
  // The merge by latest where it is kept; else the same as Levels() and Places().
  const dmx::Levels& LatestLevels() const { return latest_ ? latestLevels_ : levels_; }
  const std::array<std::uint8_t, 512>& LatestPlaces() const {
    return latest_ ? latestPlaces_ : places_;
  }
  // The place of the source that gives each slot; NoSource where none does and the level holds.
  static constexpr std::uint8_t NoSource = 0xFF;
  const std::array<std::uint8_t, 512>& Places() const { return places_; }
  std::size_t SourceCount() const;

  // A source as it stands, to show.
  struct SourceView {
    std::uint8_t Place = 0;  // as Places() gives it
    std::string_view Name;
    std::uint32_t From = 0;
    std::uint8_t Priority = 0;
    bool PerSlot = false;  // its priorities per slot hold
    Clock::time_point LastSeen;
    double FramesPerSecond = 0;  // 0 until it sent twice
  };
  template <typename Visit>
  void ForEachSource(const Visit& visit) const {
    for (std::size_t place = 0; place < sources_.size(); ++place) {
      const Source& s = sources_[place];
      if (!s.Used) continue;
      const double interval = std::chrono::duration<double>(s.Interval).count();
      visit(SourceView{static_cast<std::uint8_t>(place),
                       {s.Name.data(), s.NameLength},
                       s.From,
                       s.Priority,
                       s.PerSlot,
                       s.LastSeen,
                       interval > 0 ? 1 / interval : 0});
    }
  }

  // Told when a source first sends and when it is lost, ends its stream or gives its place to a
  // source of higher priority, with its name.
  std::function<void(std::string_view name, bool present)> OnSource;
  // Told of the first source turned away while every place is taken; again once a place freed.
  std::function<void(std::string_view name)> OnTurnedAway;

 private:
  struct Source {
    bool Used = false;
    SourceKey Key{};
    std::uint8_t Priority = 0;
    std::optional<std::uint8_t> LastSequence;
    Clock::time_point LastSeen{};
    Clock::duration Interval{};  // between frames, smoothed
    std::uint32_t From = 0;
    std::size_t SlotCount = 0;
    dmx::Levels Slots{};
    bool Levels = false;   // it has sent levels (START code 0)
    bool PerSlot = false;  // its 0xDD priorities hold, until PerSlotSeen + the timeout
    Clock::time_point PerSlotSeen{};
    std::array<std::uint8_t, 512> Priorities{};
    std::array<std::uint64_t, 512> Changed{};  // while merging latest: when each slot last changed
    bool Lost = false;   // silent past the timeout: it goes once the others are settled
    bool Heard = false;  // heard since a source was found lost
    std::array<char, NameSize> Name{};
    std::size_t NameLength = 0;
  };

  Source* Find(const SourceKey& key);
  const Source* Find(const SourceKey& key) const;
  // The source's place, made for a new one (nullptr when turned away); `expired` as Receive.
  Source* Take(const SourceKey& key, std::uint8_t priority, std::optional<std::uint8_t> sequence,
               Clock::time_point now, std::string_view name, std::uint32_t from, bool& fresh);
  void Drop(Source& source);
  // Drops the lost sources once every other has been heard since, or is lost too.
  bool Settle();
  bool Expired(Clock::time_point now);
  void Merge();
  void MergeHighest();
  void MergeLatest();
  // The merge changed: told unless the sampling period runs.
  bool Changed() const { return !samplingUntil_; }

  std::size_t limit_;
  Clock::duration timeout_;
  std::array<Source, MaxSources> sources_{};
  bool turnedAwayTold_ = false;
  std::optional<Clock::time_point> samplingUntil_;
  // No earlier than this can Expire find anything to do, while no source is lost.
  Clock::time_point due_ = Clock::time_point::min();
  bool lost_ = false;
  bool latest_ = false;
  // Counts the packets that changed slots, while merging latest: 64 bits, which a flood never
  // wraps (32 would, in a few days), so that the latest stays the latest.
  std::uint64_t changes_ = 0;
  dmx::Levels latestLevels_{};
  std::array<std::uint8_t, 512> latestPlaces_{};
  dmx::Levels levels_{};
  std::array<std::uint8_t, 512> places_ = [] {
    std::array<std::uint8_t, 512> none{};
    none.fill(NoSource);
    return none;
  }();
};

}  // namespace net
