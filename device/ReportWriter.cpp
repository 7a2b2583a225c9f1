#include "device/ReportWriter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace device {

struct ReportWriter::State {
  State(Write w, std::size_t length) : write(std::move(w)), buffer(length, 0) {}

  std::mutex mutex;
  std::condition_variable wake;
  Ledger ledger;
  bool stopped = false;
  bool writing = false;
  std::optional<std::chrono::steady_clock::time_point> behindSince;
  Write write;
  std::vector<std::uint8_t> buffer;  // one report as written: the four bytes, then zeros

  HidHandle::WriteResult WriteOne(const ReportBytes& report) {
    std::copy_n(report.begin(), std::min(report.size(), buffer.size()), buffer.begin());
    return write(buffer);
  }
};

void ReportWriter::Run(const std::shared_ptr<State>& s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    ReportBytes report;
    s->wake.wait(lock, [&] { return s->stopped || s->ledger.Waiting() > 0; });
    if (s->stopped) return;
    if (!s->ledger.Next(report)) continue;
    s->writing = true;
    lock.unlock();
    const HidHandle::WriteResult result = s->WriteOne(report);
    lock.lock();
    s->writing = false;
    s->ledger.Done(result);
    if (s->ledger.Waiting() == 0) s->behindSince.reset();
  }
}

ReportWriter::ReportWriter(Write write, std::size_t length, bool threaded)
    : state_(std::make_shared<State>(std::move(write), length)), threaded_(threaded) {
  if (!threaded_) return;
  // The thread keeps the state, and with it the device handle, until its last write returns.
  thread_ = std::thread([state = state_] { Run(state); });
}

ReportWriter::~ReportWriter() {
  bool writing = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    writing = state_->writing;
  }
  state_->wake.notify_one();
  if (!thread_.joinable()) return;
  // An idle thread ends at once and is waited for, so that none outlives the program's end
  // unseen; one in a write that blocks is left to end when the write returns.
  if (writing) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void ReportWriter::Queue(const ReportBytes& report, Ledger::Lane lane) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->behindSince && threaded_) state_->behindSince = std::chrono::steady_clock::now();
    state_->ledger.Put(report, lane);
    if (!threaded_) {
      // The same ledger, so that what is sent does not depend on whether writes can block.
      for (ReportBytes next; state_->ledger.Next(next);)
        state_->ledger.Done(state_->WriteOne(next));
      return;
    }
  }
  state_->wake.notify_one();
}

ReportWriter::Backlog ReportWriter::Behind() const {
  std::lock_guard lock(state_->mutex);
  Backlog backlog{state_->ledger.Waiting() + (state_->writing ? 1 : 0), state_->behindSince, {}};
  if (backlog.Waiting > 0) backlog.Holds = state_->ledger.Holds();
  return backlog;
}

}  // namespace device
