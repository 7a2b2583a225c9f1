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
  std::condition_variable done;  // the thread ended its last write, and runs no more
  bool ended = false;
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
    if (s->stopped) {
      s->ended = true;
      s->done.notify_all();
      return;
    }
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
  bool ended = false;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopped = true;
    state_->wake.notify_one();
    // An idle thread ends at once; a write in flight mostly returns within a report's time. Both
    // are waited for, so that no thread of a writer ends as the program itself ends (where a
    // sanitizer's check at exit must not meet a thread as it goes). One in a write that blocks is
    // left to end when its write returns.
    if (threaded_)
      ended = state_->done.wait_for(lock, std::chrono::milliseconds(100),
                                    [this] { return state_->ended; });
  }
  if (!thread_.joinable()) return;
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void ReportWriter::Queue(const ReportBytes& report, Ledger::Lane lane) {
  {
    std::lock_guard lock(state_->mutex);
    // Set only when empty, so the age counts from the first report of the backlog and later ones
    // do not renew it.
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
