#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace device {

// Writes one device's output reports in order on a thread of its own, so that a device that stops
// taking reports never stalls the caller: a USB interrupt write can block in the kernel for
// seconds, and hidraw ignores O_NONBLOCK on writes and always polls writable.
//
// While the device keeps up, every report is written, in the order queued. While it lags, a report
// queued for a slot replaces the one of that slot that still waits, as long as no report without a
// slot was queued after that one; so a slot never holds more than one report per such report, and
// reports without a slot are never dropped or reordered.
class ReportWriter {
 public:
  static constexpr int NoSlot = -1;
  using Write = std::function<void(std::span<const std::uint8_t> report)>;

  // `write` runs on the writer's thread. It is destroyed there too: after the writer is gone and
  // the write under way, if any, has returned.
  explicit ReportWriter(Write write);
  // Drops what waits and returns at once, without waiting for a write that blocks.
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  void Queue(std::span<const std::uint8_t> report, int slot);

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace device
