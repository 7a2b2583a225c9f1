#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "device/Ledger.h"

namespace device {

// Writes one device's output reports on a thread of its own, so that a device that stops taking
// reports never stalls the caller: a hidraw write blocks in the kernel until its USB transfer is
// done or times out, whatever O_NONBLOCK says, and WriteFile on Windows does the same. While the
// device keeps up, every report is written as queued; while it lags, what waits is the Ledger.
class ReportWriter {
 public:
  using Write = std::function<HidHandle::WriteResult(std::span<const std::uint8_t> report)>;

  // Each report is written as `length` bytes. `write` runs on the writer's thread, and is destroyed
  // there after the writer is gone and the write under way, if any, has returned. A `write` that
  // never blocks runs on the caller's thread instead (`threaded` false).
  ReportWriter(Write write, std::size_t length, bool threaded = true);
  // Drops what waits and returns at once, without waiting for a write that blocks.
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  void Queue(const ReportBytes& report, Ledger::Lane lane = Ledger::Lane::Other);

  // What waits for the device: how many reports, and since when the writer has not caught up
  // (none while it keeps up). A device that lags shows as a growing age.
  struct Backlog {
    std::size_t Waiting = 0;
    std::optional<std::chrono::steady_clock::time_point> Since;
    // What the device is known to hold of each channel, -1 where that is not known; only while
    // reports wait.
    std::optional<Ledger::Holding> Holds;
  };
  Backlog Behind() const;

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
  bool threaded_;
  std::thread thread_;
};

}  // namespace device
