#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "device/ReportWriter.h"
#include "tests/support/DeviceModel.h"

namespace {

using device::ReportWriter;
using Report = std::vector<std::uint8_t>;

// A device whose writes the test holds up and lets go, one at a time.
struct Device {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Report> written;
  int allowed = 0;   // writes that may complete
  int timeouts = 0;  // writes, of those, that time out: the device takes nothing
  bool inWrite = false;
  bool gone = false;  // the writer destroyed the device's end

  device::HidHandle::WriteResult Write(std::span<const std::uint8_t> report) {
    std::unique_lock lock(mutex);
    inWrite = true;
    changed.notify_all();
    changed.wait(lock, [&] { return allowed > 0; });
    --allowed;
    inWrite = false;
    const bool taken = timeouts == 0;
    if (taken) {
      written.emplace_back(report.begin(), report.end());
    } else {
      --timeouts;
      ++timedOut;
    }
    changed.notify_all();
    return taken ? device::HidHandle::WriteResult::Done : device::HidHandle::WriteResult::TimedOut;
  }
  int timedOut = 0;
  void Allow(int n) {
    std::lock_guard lock(mutex);
    allowed += n;
    changed.notify_all();
  }
  void WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return written.size() >= count; });
  }
  void WaitInWrite() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inWrite; });
  }
  void WaitGone() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return gone; });
  }
};

struct Guard {
  explicit Guard(std::shared_ptr<Device> d) : device(std::move(d)) {}
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  std::shared_ptr<Device> device;
  ~Guard() {
    std::lock_guard lock(device->mutex);
    device->gone = true;
    device->changed.notify_all();
  }
};

ReportWriter::Write To(const std::shared_ptr<Device>& device) {
  auto guard = std::make_shared<Guard>(device);
  return [device, guard](std::span<const std::uint8_t> r) { return device->Write(r); };
}

Report Level(int channel, int level) {
  return {0, static_cast<std::uint8_t>(0x08 | channel >> 8), static_cast<std::uint8_t>(channel),
          static_cast<std::uint8_t>(level)};
}
Report Size(int size) {
  return {0, static_cast<std::uint8_t>(0x10 | (size - 1) >> 8), static_cast<std::uint8_t>(size - 1),
          0};
}
const Report Enable{0, 0x04, 0, 0};
const Report Disable{0, 0x02, 0, 0};

void Queue(ReportWriter& writer, const Report& report) {
  writer.Queue({report[0], report[1], report[2], report[3]});
}

TEST(ReportWriter, WhileTheDeviceKeepsUpEveryReportGoesOutInOrder) {
  auto device = std::make_shared<Device>();
  ReportWriter writer(To(device), 4);
  std::vector<Report> sent;
  for (int i = 0; i < 50; ++i) {
    sent.push_back(i % 10 == 0 ? Enable : Level(i % 3, 7));  // repeats too
    Queue(writer, sent.back());
    device->Allow(1);
    device->WaitFor(sent.size());  // the device takes each report before the next comes
  }
  EXPECT_EQ(device->written, sent);
}

TEST(ReportWriter, ALongerReportIsTheFourBytesThenZeros) {
  auto device = std::make_shared<Device>();
  ReportWriter writer(To(device), 9);
  Queue(writer, Level(300, 77));
  device->Allow(1);
  device->WaitFor(1);
  EXPECT_EQ(device->written, (std::vector<Report>{{0, 0x09, 44, 77, 0, 0, 0, 0, 0}}));
}

TEST(ReportWriter, WhileTheDeviceLagsEachChannelWaitsOnceAndCommandsKeepTheirOrder) {
  auto device = std::make_shared<Device>();
  ReportWriter writer(To(device), 4);
  Queue(writer, Level(0, 1));
  device->WaitInWrite();  // the device stalls on the first report
  Queue(writer, Level(1, 1));
  Queue(writer, Level(2, 1));
  Queue(writer, Level(1, 2));  // replaces channel 1's waiting level, in its place
  Queue(writer, Disable);
  Queue(writer, Size(100));
  Queue(writer, Level(2, 3));
  Queue(writer, Enable);
  Queue(writer, Enable);  // commands as given, while no write timed out
  for (int flood = 0; flood < 1000; ++flood)
    Queue(writer, Level(5, flood % 256));
  Queue(writer, Level(3, 9));
  Queue(writer, Level(3, 0));  // what the device holds is not known before a write of it
  Queue(writer, Level(0, 5));
  Queue(writer, Level(0, 1));  // back to what the device was told: moot
  device->Allow(100);
  device->WaitFor(9);
  EXPECT_EQ(device->written,
            (std::vector<Report>{Level(0, 1), Level(1, 2), Level(2, 3), Disable, Size(100), Enable,
                                 Enable, Level(5, 999 % 256), Level(3, 0)}));
}

// The bound: a device that takes nothing while the node floods it with full frames and commands
// holds at most one waiting report per channel and a fixed number of commands; once it reads again
// it gets each channel's newest level once and ends with the commands last given.
TEST(Ledger, AStalledDeviceUnderAFloodHoldsAFixedNumberOfReports) {
  model::Bench bench;
  for (int frame = 0; frame < 2000; ++frame) {
    for (int channel = 0; channel < 512; ++channel)
      bench.Put(model::Level(channel, (frame + channel) % 256 | 1));
    if (frame % 4 == 0) bench.Put(frame % 8 == 0 ? model::Disable : model::Enable);
    if (frame % 10 == 0) bench.Put(model::Size(24 + frame % 400));
    ASSERT_LE(bench.Waiting(), device::Ledger::Places);
  }
  bench.Put(model::Disable);
  bench.Put(model::Size(512));
  bench.Put(model::Enable);
  bench.Drain();
  EXPECT_EQ(bench.Disagreement(), "");
  EXPECT_LE(bench.Written().size(), device::Ledger::Places);  // each channel once
}

// The ledger against a model of the device: after any run of levels, commands, writes that
// succeed, block, time out, and claims, once the device reads again it holds what the operator
// left, and took the commands in order but for moot ones.
struct Step {
  enum Op { Put, ByHand, Start, Taken, TimedOut, Claim, ClaimAfterTheWriteArrived } Op;
  device::ReportBytes Report{};
};
Step Put(const device::ReportBytes& r) {
  return {Step::Put, r};
}
Step ByHand(const device::ReportBytes& r) {
  return {Step::ByHand, r};
}
constexpr Step Start{Step::Start}, Taken{Step::Taken}, TimedOut{Step::TimedOut}, Claim{Step::Claim},
    ClaimAfterTheWriteArrived{Step::ClaimAfterTheWriteArrived};

struct Sequence {
  const char* Name;
  std::uint8_t Before;  // what the device holds on every channel before the first claim
  std::vector<Step> Steps;
  std::vector<device::ReportBytes> Written;  // every write that reached the device, in order
};

TEST(Ledger, TheDeviceEndsHoldingWhatTheOperatorLeft) {
  using model::Disable, model::Enable, model::Level, model::Size;
  std::vector<Step> toggles{Put(Level(1, 1)), Start};
  for (int i = 0; i < 15; ++i)
    toggles.push_back(Put(i % 2 ? Enable : Disable));
  toggles.push_back(TimedOut);
  std::vector<Step> dragged{Put(Disable), Start, Taken, Put(Enable), Put(Size(24)), Start};
  for (int size = 25; size <= 40; ++size)
    dragged.push_back(Put(Size(size)));
  dragged.push_back(TimedOut);

  const Sequence sequences[] = {
      {"the write timed out while the channel went away and came back",
       0,
       {Put(Level(1, 5)), Start, Put(Level(1, 7)), Put(Level(1, 5)), TimedOut},
       {Level(1, 5)}},
      {"a level changed and back before the first write; the device held another",
       200,
       {Put(Level(1, 200)), Put(Level(1, 0))},
       {Level(1, 0)}},
      {"a hand-over: the first instance left a level, the second sets the channel to 0",
       0,
       {Put(Level(2, 200)), Start, Taken, Claim, Put(Level(2, 0))},
       {Level(2, 200), Level(2, 0)}},
      {"a claim while a write was under way, which arrived",
       0,
       {Put(Level(1, 5)), Start, ClaimAfterTheWriteArrived, Put(Level(1, 5))},
       {Level(1, 5), Level(1, 5)}},
      {"Transmit ticked while the device stalled, then the size dragged 16 steps", 0, dragged, {}},
      {"a write timed out under 15 toggles of Transmit", 0, toggles, {Level(1, 1), Disable}},
      {"a level changed while its write blocked, and back",
       0,
       {Put(Level(1, 5)), Start, Put(Level(1, 9)), Put(Level(1, 5)), Taken},
       {Level(1, 5)}},
      {"a level put again while the device keeps up goes out again",
       0,
       {Put(Level(1, 5)), Start, Taken, Put(Level(1, 5)), Start, Taken},
       {Level(1, 5), Level(1, 5)}},
      {"a write timed out twice, then was taken",
       0,
       {Put(Level(300, 8)), Start, TimedOut, Start, TimedOut, Start, Taken},
       {Level(300, 8)}},
      {"a command timed out with a later one of its kind waiting",
       0,
       {Put(Size(100)), Start, Put(Size(200)), TimedOut},
       {Size(200)}},
      {"a fader moved during a flood goes ahead of the levels that wait",
       0,
       {Put(Level(1, 1)), Put(Level(2, 2)), Put(Level(3, 3)), Start, ByHand(Level(100, 7)), Taken},
       {Level(1, 1), Level(100, 7), Level(2, 2), Level(3, 3)}},
      {"a channel set by hand while its network level waits goes ahead, at the hand's level",
       0,
       {Put(Level(1, 1)), Put(Level(2, 2)), Put(Level(3, 3)), Start, ByHand(Level(3, 9)), Taken},
       {Level(1, 1), Level(3, 9), Level(2, 2)}},
      {"the hand's own changes keep their order, and the network's after them",
       0,
       {Put(Level(1, 1)), Start, Put(Level(2, 2)), ByHand(Disable), ByHand(Level(2, 5)),
        ByHand(Enable), Put(Level(4, 4)), Taken},
       {Level(1, 1), Disable, Level(2, 5), Enable, Level(4, 4)}},
      {"commands keep their place among the levels",
       0,
       {Put(Disable), Put(Level(1, 3)), Put(Size(100)), Put(Level(2, 4)), Put(Enable)},
       {Disable, Level(1, 3), Size(100), Level(2, 4), Enable}},
  };
  for (const Sequence& run : sequences) {
    model::Bench bench(run.Before);
    for (const Step& step : run.Steps) {
      switch (step.Op) {
        case Step::Put:
          bench.Put(step.Report);
          break;
        case Step::ByHand:
          bench.Put(step.Report, device::Ledger::Lane::Hand);
          break;
        case Step::Start:
          bench.Start();
          break;
        case Step::Taken:
          bench.End(device::HidHandle::WriteResult::Done);
          break;
        case Step::TimedOut:
          bench.End(device::HidHandle::WriteResult::TimedOut);
          break;
        case Step::Claim:
          bench.Claim(false);
          break;
        case Step::ClaimAfterTheWriteArrived:
          bench.Claim(true);
          break;
      }
    }
    bench.Drain();
    EXPECT_EQ(bench.Disagreement(), "") << run.Name;
    if (!run.Written.empty()) {
      EXPECT_EQ(bench.Written(), run.Written) << run.Name;
    }
  }
}

// A device that stopped reading makes the kernel give up on a write after a while: that report is
// sent again, unless a newer level of its channel waits by then.
TEST(ReportWriter, AReportThatTimedOutIsSentAgainUnlessANewerOneWaits) {
  auto device = std::make_shared<Device>();
  device->timeouts = 2;
  ReportWriter writer(To(device), 4);
  Queue(writer, Level(1, 5));
  device->WaitInWrite();
  Queue(writer, Level(2, 6));
  device->Allow(1);  // channel 1's level times out, and goes first again
  device->WaitInWrite();
  Queue(writer, Level(1, 7));
  device->Allow(1);  // times out again, with a newer level of channel 1 waiting behind it
  device->WaitInWrite();
  device->Allow(10);
  device->WaitFor(2);
  EXPECT_EQ(device->timedOut, 2);
  EXPECT_EQ(device->written, (std::vector<Report>{Level(2, 6), Level(1, 7)}));
}

TEST(ReportWriter, GoingAwayDoesNotWaitForAStalledWriteAndThenClosesTheDevice) {
  auto device = std::make_shared<Device>();
  {
    ReportWriter writer(To(device), 4);
    Queue(writer, Enable);
    Queue(writer, Level(1, 1));
    device->WaitInWrite();
  }  // returns while the device still holds the write
  device->Allow(10);
  device->WaitGone();
  EXPECT_EQ(device->written, std::vector<Report>{Enable});  // what waited was dropped
}

}  // namespace
