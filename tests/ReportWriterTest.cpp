#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "device/ReportWriter.h"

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

  bool Write(std::span<const std::uint8_t> report) {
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
    return taken;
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
  Queue(writer, Enable);  // commands as given, while there is room for them
  for (int flood = 0; flood < 1000; ++flood)
    Queue(writer, Level(5, flood % 256));
  Queue(writer, Level(3, 9));
  Queue(writer, Level(3, 0));  // back to where the device started: moot
  Queue(writer, Level(0, 5));
  Queue(writer, Level(0, 1));  // back to what the device was told: moot
  device->Allow(100);
  device->WaitFor(8);
  EXPECT_EQ(device->written, (std::vector<Report>{Level(0, 1), Level(1, 2), Level(2, 3), Disable,
                                                  Size(100), Enable, Enable, Level(5, 999 % 256)}));
}

// The bound: a device that takes nothing while the node floods it with full frames and commands
// holds at most one waiting report per channel and a fixed number of commands; once it reads
// again it gets each channel's newest level once and ends with the commands last given.
TEST(ReportWriter, AStalledDeviceUnderAFloodHoldsAFixedNumberOfReports) {
  device::PendingReports pending;
  const auto put = [&](const Report& r) { pending.Put({r[0], r[1], r[2], r[3]}); };
  for (int frame = 0; frame < 2000; ++frame) {
    for (int channel = 0; channel < 512; ++channel)
      put(Level(channel, (frame + channel) % 256 | 1));
    if (frame % 4 == 0) put(frame % 8 == 0 ? Disable : Enable);
    if (frame % 10 == 0) put(Size(24 + frame % 400));
    ASSERT_LE(pending.Waiting(),
              device::PendingReports::Channels + device::PendingReports::Commands);
  }
  put(Disable);
  put(Size(512));
  put(Enable);

  std::map<int, std::vector<int>> levels;  // by channel
  Report transmission, size;
  for (device::ReportBytes r; pending.Take(r);) {
    if ((r[1] & ~1) == 0x08) levels[(r[1] & 1) << 8 | r[2]].push_back(r[3]);
    if (r[1] == 0x02 || r[1] == 0x04) transmission = {r.begin(), r.end()};
    if ((r[1] & ~1) == 0x10) size = {r.begin(), r.end()};
  }
  ASSERT_EQ(levels.size(), 512u);
  for (const auto& [channel, sent] : levels)
    EXPECT_EQ(sent, std::vector<int>{(1999 + channel) % 256 | 1}) << "channel " << channel;
  EXPECT_EQ(transmission, Enable);
  EXPECT_EQ(size, Size(512));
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
