#pragma once

// A transmitter and its operator, as the writer's tests hold the writer's ledger against them: what
// the device holds, and what the operator left it. Header-only, for the fuzz target too.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/Ledger.h"

namespace model {

using device::HidHandle;
using device::Ledger;
using device::ReportBytes;

inline ReportBytes Level(int channel, int level) {
  return {0, static_cast<std::uint8_t>(0x08 | channel >> 8), static_cast<std::uint8_t>(channel),
          static_cast<std::uint8_t>(level)};
}
inline ReportBytes Size(int size) {
  return {0, static_cast<std::uint8_t>(0x10 | (size - 1) >> 8), static_cast<std::uint8_t>(size - 1),
          0};
}
inline constexpr ReportBytes Enable{0, 0x04, 0, 0};
inline constexpr ReportBytes Disable{0, 0x02, 0, 0};

inline bool IsLevel(const ReportBytes& r) {
  return (r[1] & ~1) == 0x08;
}
inline int ChannelOf(const ReportBytes& r) {
  return (r[1] & 1) << 8 | r[2];
}
inline int KindOf(const ReportBytes& r) {
  return r[1] == 0x04 ? 0x02 : r[1] & ~1;
}

// The device keeps what it was last told; what it held before the claim is any level at all.
// The operator: every report put since the last claim.
class Bench {
 public:
  explicit Bench(std::uint8_t before = 0xA5) { held_.fill(before); }

  void Put(const ReportBytes& r, Ledger::Lane lane = Ledger::Lane::Other) {
    ledger_.Put(r, lane);
    put_.push_back(r);
  }
  // The writer takes the next report and starts writing it; the write blocks until End.
  bool Start() {
    if (out_) return true;
    ReportBytes r;
    if (!ledger_.Next(r)) return false;
    out_ = r;
    return true;
  }
  // The write under way ends: the device took it, or the system gave up on it.
  void End(HidHandle::WriteResult result) {
    if (!out_) return;
    if (result == HidHandle::WriteResult::Done) Take(*out_);
    out_.reset();
    ledger_.Done(result);
  }
  // Another instance, or this one after a replug, claims the device: a new ledger over a device
  // that holds whatever it held. A write under way may have reached it or not.
  void Claim(bool outArrived) {
    if (out_ && outArrived) Take(*out_);
    out_.reset();
    ledger_ = Ledger{};
    put_.clear();
    sent_.clear();
  }
  // The device reads again until nothing waits.
  void Drain() {
    for (int guard = 0; guard < 100000 && Start(); ++guard)
      End(HidHandle::WriteResult::Done);
  }

  // What the device holds against what the operator left; empty when they agree. The commands
  // that reached the device are the operator's in their order, less only ones that a later one of
  // their kind made moot.
  std::string Disagreement() const {
    std::array<std::optional<int>, Ledger::Channels> left;
    std::vector<ReportBytes> commands;
    for (const ReportBytes& r : put_) {
      if (IsLevel(r)) {
        left[static_cast<std::size_t>(ChannelOf(r))] = r[3];
      } else {
        commands.push_back(r);
      }
    }
    for (std::size_t c = 0; c < left.size(); ++c) {
      if (left[c] && *left[c] != held_[c]) {
        return "channel " + std::to_string(c) + " holds " + std::to_string(held_[c]) +
               ", the operator left " + std::to_string(*left[c]);
      }
    }
    // Matched from the end, each sent command to the latest that it can be: what is left over is
    // then as early as it can be, and each must have a later command of its kind.
    std::vector<bool> matched(commands.size(), false);
    std::size_t at = commands.size();
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      while (at > 0 && commands[at - 1] != *it)
        --at;
      if (at == 0) return "a command went out of order, or was never given";
      matched[--at] = true;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
      bool moot = false;
      for (std::size_t later = i + 1; later < commands.size(); ++later)
        moot = moot || KindOf(commands[later]) == KindOf(commands[i]);
      if (!matched[i] && !moot) return "a command that nothing made moot never reached the device";
    }
    return {};
  }

  const std::vector<ReportBytes>& Written() const { return written_; }
  std::size_t Waiting() const { return ledger_.Waiting(); }

 private:
  void Take(const ReportBytes& r) {
    written_.push_back(r);
    if (IsLevel(r)) {
      held_[static_cast<std::size_t>(ChannelOf(r))] = r[3];
    } else {
      sent_.push_back(r);
    }
  }
  Ledger ledger_;
  std::array<std::uint8_t, Ledger::Channels> held_{};
  std::optional<ReportBytes> out_;
  std::vector<ReportBytes> put_;   // since the claim
  std::vector<ReportBytes> sent_;  // commands that reached the device since the claim
  std::vector<ReportBytes> written_;
};

}  // namespace model
