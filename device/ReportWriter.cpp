#include "device/ReportWriter.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace device {

struct ReportWriter::State {
  struct Entry {
    std::vector<std::uint8_t> Report;
    int Slot;
  };

  explicit State(Write w) : write(std::move(w)) {}

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Entry> queue;
  std::uint64_t headNumber = 0;  // number of queue.front(); numbers count every report queued
  // A slot's report numbered below this has a report without slot after it.
  std::uint64_t barrier = 0;
  std::unordered_map<int, std::uint64_t> waiting;  // slot -> number of its waiting report
  bool stopped = false;
  Write write;
};

void ReportWriter::Run(const std::shared_ptr<State>& s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    s->wake.wait(lock, [&] { return s->stopped || !s->queue.empty(); });
    if (s->stopped) return;
    auto entry = std::move(s->queue.front());
    s->queue.pop_front();
    const std::uint64_t number = s->headNumber++;
    if (entry.Slot != ReportWriter::NoSlot) {
      const auto it = s->waiting.find(entry.Slot);
      if (it != s->waiting.end() && it->second == number) s->waiting.erase(it);
    }
    lock.unlock();
    s->write(entry.Report);
    lock.lock();
  }
}

ReportWriter::ReportWriter(Write write) : state_(std::make_shared<State>(std::move(write))) {
  // The thread keeps the state, and with it the device handle, until its last write returns.
  std::thread([state = state_] {
    Run(state);
    std::lock_guard lock(state->mutex);
    state->queue.clear();
  }).detach();
}

ReportWriter::~ReportWriter() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->wake.notify_one();
}

void ReportWriter::Queue(std::span<const std::uint8_t> report, int slot) {
  {
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    const std::uint64_t number = s.headNumber + s.queue.size();
    if (slot != NoSlot) {
      const auto it = s.waiting.find(slot);
      if (it != s.waiting.end() && it->second >= s.barrier) {
        s.queue[it->second - s.headNumber].Report.assign(report.begin(), report.end());
        return;
      }
      s.waiting[slot] = number;
    } else {
      s.barrier = number + 1;
    }
    s.queue.push_back({{report.begin(), report.end()}, slot});
  }
  state_->wake.notify_one();
}

}  // namespace device
