#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/HidBackend.h"

namespace device {

// The four bytes that a report carries; the rest of an output report is zeros.
using ReportBytes = std::array<std::uint8_t, 4>;

// The writer's state, in fixed memory: what the device should hold, and what it is known to hold.
//
// Levels: one place for each channel. While the device keeps up, every level goes out as put.
// While it lags, a newer level takes the place of a waiting one, and one that ends as the device is
// known to hold is not sent. What a channel holds is known only from a write of it that
// succeeded: not after a claim (another instance may have left any level there), nor after a
// write of it that failed.
//
// Commands: up to Commands of them wait, in the order given, among the levels. While the device
// keeps up, every command goes out. Once a write timed out, the device has stalled: from then until
// a write succeeds, a command that a later one of its kind makes moot gives way, so that the device
// does not replay every toggle of the stall. Past Commands waiting, the oldest moot one gives way.
//
// Two queues: what the operator's own hand sets goes ahead of what waits in the other, so that a
// fader moved during a flood of network levels reaches the device at once; each keeps its order.
// A channel set by hand while its network level waits moves to the operator's queue.
//
// One report is out at a time: Next hands it out, Done says how its write ended.
class Ledger {
 public:
  static constexpr std::size_t Channels = 512;
  static constexpr std::size_t Commands = 16;
  static constexpr std::size_t Places = Channels + Commands;

  enum class Lane : std::uint8_t { Hand, Other };
  void Put(const ReportBytes& report, Lane lane = Lane::Other);
  // The next report to write; false when nothing waits.
  bool Next(ReportBytes& report);
  // How the write of the report that Next handed out ended. One that timed out goes first again,
  // unless a newer one of its place waits; one that failed is lost, as a synchronous write loses
  // it.
  void Done(HidHandle::WriteResult result);
  // Places that wait, those whose level the device turns out to hold already included.
  std::size_t Waiting() const { return waiting_; }
  // What the device is known to hold of each channel, by channel index; -1 where not known.
  using Holding = std::array<std::int16_t, Channels>;
  Holding Holds() const;

 private:
  // A ring of the waiting places of each lane, oldest first, linked through next_ and prev_ with
  // the lane's anchor (End + lane), so that a place leaves from anywhere at once.
  static constexpr std::uint16_t End = Places;
  static constexpr std::size_t Links = Places + 2;
  void Append(std::size_t place, Lane lane);
  void Prepend(std::size_t place, Lane lane);
  void Remove(std::size_t place);
  bool IsWaiting(std::size_t place) const { return prev_[place] != place; }
  static std::size_t Anchor(Lane lane) { return End + static_cast<std::size_t>(lane); }
  // The waiting places in the order they go out: the hand's lane, then the other.
  std::size_t First() const;
  std::size_t After(std::size_t place) const;
  // A free command slot, making one where none is; Places when none can be made.
  std::size_t FreeSlot();
  // Drops each waiting command that a later waiting one of its kind makes moot; only the oldest
  // such command when `oldestOnly`. False when there was none.
  bool DropMoot(bool oldestOnly);

  std::array<ReportBytes, Places> wanted_{};
  std::array<std::uint8_t, Channels> held_{};
  std::array<bool, Channels> known_{};     // held_ is what the device holds
  std::array<bool, Channels> replaced_{};  // a newer level took the waiting one's place
  std::array<Lane, Places> lane_{};
  std::array<std::uint16_t, Links> next_ = Unlinked();
  std::array<std::uint16_t, Links> prev_ = Unlinked();
  std::size_t waiting_ = 0;
  std::size_t out_ = End;  // the place whose report is being written
  ReportBytes outReport_{};
  Lane outLane_ = Lane::Other;
  bool stalled_ = false;  // a write timed out, and none has succeeded since

  static constexpr std::array<std::uint16_t, Links> Unlinked() {
    std::array<std::uint16_t, Links> links{};
    for (std::size_t i = 0; i < links.size(); ++i)
      links[i] = static_cast<std::uint16_t>(i);
    return links;
  }
};

}  // namespace device
