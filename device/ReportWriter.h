#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace device {

// The four bytes that a report carries; the rest of an output report is zeros.
using ReportBytes = std::array<std::uint8_t, 4>;

// What the device should be told and what it was told, in fixed memory. A level report sets one
// channel: a newer level of a waiting channel takes its place, and one that ends as what the device
// was already told is not sent again. Commands wait each in the order given, up to a fixed number;
// beyond it, the oldest one that a later command of the same kind makes moot gives way.
class PendingReports {
 public:
  static constexpr std::size_t Channels = 512;
  static constexpr std::size_t Commands = 16;

  void Put(const ReportBytes& report);
  // The next report to send, now counted as told; false when nothing waits.
  bool Take(ReportBytes& report);
  // A taken report that did not reach the device goes first again, unless a newer one of its
  // channel waits; a command, where a slot is free.
  void Retry(const ReportBytes& report);
  std::size_t Waiting() const { return count_; }

 private:
  static constexpr std::size_t Entries = Channels + Commands;

  void Append(std::size_t entry);
  void Remove(std::size_t at);  // the entry at this place in the order
  int KindAt(std::size_t at) const;

  std::array<ReportBytes, Entries> wanted_{};  // by channel, then by command slot
  std::array<bool, Entries> waiting_{};
  std::array<bool, Channels> replaced_{};
  std::array<std::uint8_t, Channels> told_{};
  std::array<std::uint16_t, Entries> order_{};  // ring of waiting entries, oldest first
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// Writes one device's output reports on a thread of its own, so that a device that stops taking
// reports never stalls the caller: a hidraw write blocks in the kernel until its USB transfer is
// done or times out, whatever O_NONBLOCK says, and WriteFile on Windows does the same. While the
// device keeps up, every report is written as queued; while it lags, what waits is PendingReports.
class ReportWriter {
 public:
  // False when the report should be sent again: the device took nothing before the system gave up.
  using Write = std::function<bool(std::span<const std::uint8_t> report)>;

  // Each report is written as `length` bytes. `write` runs on the writer's thread, and is destroyed
  // there after the writer is gone and the write under way, if any, has returned. A `write` that
  // never blocks runs on the caller's thread instead (`threaded` false).
  ReportWriter(Write write, std::size_t length, bool threaded = true);
  // Drops what waits and returns at once, without waiting for a write that blocks.
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  void Queue(const ReportBytes& report);

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
  bool threaded_;
};

}  // namespace device
