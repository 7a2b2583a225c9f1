#pragma once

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

// The sources of one universe and what they add up to. The source of highest priority wins;
// sources at that priority merge highest-takes-precedence, slot by slot. A slot that no winning
// source carries, and every slot once the last source is gone, keeps its level: a sender that sends
// only on change must not black the output out.
class SourceMerger {
 public:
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
  // Whether the source has a place.
  bool Has(const SourceKey& key) const;
  // The source ends its stream at once.
  bool Terminate(const SourceKey& key);
  // Drops every source silent for longer than the timeout; true when one was dropped.
  bool Expire(Clock::time_point now);
  // When the next source will be lost if it stays silent; none without sources.
  std::optional<Clock::time_point> NextExpiry() const;

  const dmx::Levels& Levels() const { return levels_; }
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
    std::array<char, NameSize> Name{};
    std::size_t NameLength = 0;
  };

  Source* Find(const SourceKey& key);
  const Source* Find(const SourceKey& key) const;
  void Drop(Source& source);
  void Merge();

  std::size_t limit_;
  Clock::duration timeout_;
  std::array<Source, MaxSources> sources_{};
  bool turnedAwayTold_ = false;
  dmx::Levels levels_{};
  std::array<std::uint8_t, 512> places_ = [] {
    std::array<std::uint8_t, 512> none{};
    none.fill(NoSource);
    return none;
  }();
};

}  // namespace net
