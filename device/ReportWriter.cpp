#include "device/ReportWriter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace device {
namespace {

constexpr std::uint8_t SetChannelLevel = 0x08;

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
  return code == 0x04 ? 0x02 : code;
}

}  // namespace

void PendingReports::Append(std::size_t entry) {
  waiting_[entry] = true;
  order_[(head_ + count_++) % Entries] = static_cast<std::uint16_t>(entry);
}

void PendingReports::Remove(std::size_t at) {
  waiting_[order_[(head_ + at) % Entries]] = false;
  for (; at + 1 < count_; ++at)
    order_[(head_ + at) % Entries] = order_[(head_ + at + 1) % Entries];
  --count_;
}

int PendingReports::KindAt(std::size_t at) const {
  const std::size_t entry = order_[(head_ + at) % Entries];
  return entry < Channels ? -1 : KindOf(wanted_[entry]);
}

void PendingReports::Put(const ReportBytes& report) {
  if (CodeOf(report) == SetChannelLevel) {
    const std::size_t channel = ChannelOf(report);
    wanted_[channel] = report;
    replaced_[channel] = waiting_[channel];
    if (!waiting_[channel]) Append(channel);
    return;
  }
  std::size_t slot = Channels;
  while (slot < Entries && waiting_[slot])
    ++slot;
  if (slot == Entries) {
    // Every command slot waits: some kind waits twice, and its oldest is moot. (Codes the device
    // does not know have no kind to go by; the oldest command goes.)
    std::optional<std::size_t> moot;
    for (std::size_t at = 0; at < count_ && !moot; ++at) {
      if (KindAt(at) < 0) continue;
      if (slot == Entries) slot = at;  // the oldest command
      for (std::size_t later = at + 1; later < count_ && !moot; ++later) {
        if (KindAt(later) == KindAt(at)) moot = at;
      }
    }
    const std::size_t at = moot.value_or(slot);
    slot = order_[(head_ + at) % Entries];
    Remove(at);
  }
  wanted_[slot] = report;
  Append(slot);
}

void PendingReports::Retry(const ReportBytes& report) {
  std::size_t entry = ChannelOf(report);
  if (CodeOf(report) != SetChannelLevel) {
    entry = Channels;
    while (entry < Entries && waiting_[entry])
      ++entry;
    if (entry == Entries) return;
  } else if (waiting_[entry]) {
    return;
  } else {
    replaced_[entry] = false;
  }
  wanted_[entry] = report;
  waiting_[entry] = true;
  head_ = (head_ + Entries - 1) % Entries;
  order_[head_] = static_cast<std::uint16_t>(entry);
  ++count_;
}

bool PendingReports::Take(ReportBytes& report) {
  while (count_ > 0) {
    const std::size_t entry = order_[head_];
    head_ = (head_ + 1) % Entries;
    --count_;
    waiting_[entry] = false;
    report = wanted_[entry];
    if (entry >= Channels) return true;
    if (replaced_[entry] && told_[entry] == report[3]) continue;
    told_[entry] = report[3];
    return true;
  }
  return false;
}

struct ReportWriter::State {
  State(Write w, std::size_t length) : write(std::move(w)), buffer(length, 0) {}

  std::mutex mutex;
  std::condition_variable wake;
  PendingReports pending;
  bool stopped = false;
  Write write;
  std::vector<std::uint8_t> buffer;  // one report as written: the four bytes, then zeros

  bool WriteOne(const ReportBytes& report) {
    std::copy_n(report.begin(), std::min(report.size(), buffer.size()), buffer.begin());
    return write(buffer);
  }
};

void ReportWriter::Run(const std::shared_ptr<State>& s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    ReportBytes report;
    s->wake.wait(lock, [&] { return s->stopped || s->pending.Waiting() > 0; });
    if (s->stopped) return;
    if (!s->pending.Take(report)) continue;
    lock.unlock();
    const bool taken = s->WriteOne(report);
    lock.lock();
    if (!taken) s->pending.Retry(report);
  }
}

ReportWriter::ReportWriter(Write write, std::size_t length, bool threaded)
    : state_(std::make_shared<State>(std::move(write), length)), threaded_(threaded) {
  if (!threaded_) return;
  // The thread keeps the state, and with it the device handle, until its last write returns.
  std::thread([state = state_] { Run(state); }).detach();
}

ReportWriter::~ReportWriter() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->wake.notify_one();
}

void ReportWriter::Queue(const ReportBytes& report) {
  if (!threaded_) {
    state_->WriteOne(report);
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->pending.Put(report);
  }
  state_->wake.notify_one();
}

}  // namespace device
