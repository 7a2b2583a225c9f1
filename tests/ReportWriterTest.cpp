#include <gtest/gtest.h>

#include <condition_variable>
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
  int allowed = 0;  // writes that may complete
  bool inWrite = false;
  bool gone = false;  // the writer destroyed the device's end

  void Write(std::span<const std::uint8_t> report) {
    std::unique_lock lock(mutex);
    inWrite = true;
    changed.notify_all();
    changed.wait(lock, [&] { return allowed > 0; });
    --allowed;
    inWrite = false;
    written.emplace_back(report.begin(), report.end());
    changed.notify_all();
  }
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
  return [device, guard](std::span<const std::uint8_t> r) { device->Write(r); };
}

Report Level(int channel, int level) {
  return {0, 0x08, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(level)};
}
const Report Enable{0, 0x04, 0, 0};
const Report Disable{0, 0x02, 0, 0};

TEST(ReportWriter, WhileTheDeviceKeepsUpEveryReportGoesOutInOrder) {
  auto device = std::make_shared<Device>();
  ReportWriter writer(To(device));
  std::vector<Report> sent;
  for (int i = 0; i < 50; ++i) {
    sent.push_back(i % 10 == 0 ? Enable : Level(i % 3, i));
    writer.Queue(sent.back(), i % 10 == 0 ? ReportWriter::NoSlot : i % 3);
    device->Allow(1);
    device->WaitFor(sent.size());  // the device takes each report before the next comes
  }
  EXPECT_EQ(device->written, sent);
}

TEST(ReportWriter, WhileTheDeviceLagsOnlyTheNewestLevelOfAChannelWaits) {
  auto device = std::make_shared<Device>();
  ReportWriter writer(To(device));
  writer.Queue(Level(0, 1), 0);
  device->WaitInWrite();  // the device stalls on the first report
  writer.Queue(Level(1, 1), 1);
  writer.Queue(Level(2, 1), 2);
  writer.Queue(Level(1, 2), 1);  // replaces channel 1's waiting level, in its place
  writer.Queue(Disable, ReportWriter::NoSlot);
  writer.Queue(Level(2, 2), 2);  // after a command: channel 2's older level stays before it
  writer.Queue(Level(2, 3), 2);
  writer.Queue(Enable, ReportWriter::NoSlot);
  writer.Queue(Enable, ReportWriter::NoSlot);  // commands are never merged
  for (int flood = 0; flood < 1000; ++flood)
    writer.Queue(Level(5, flood % 256), 5);
  writer.Queue(Disable, ReportWriter::NoSlot);  // the last: nothing may come between
  device->Allow(100);
  device->WaitFor(9);
  EXPECT_EQ(device->written,
            (std::vector<Report>{Level(0, 1), Level(1, 2), Level(2, 1), Disable, Level(2, 3),
                                 Enable, Enable, Level(5, 999 % 256), Disable}));
}

TEST(ReportWriter, GoingAwayDoesNotWaitForAStalledWriteAndThenClosesTheDevice) {
  auto device = std::make_shared<Device>();
  {
    ReportWriter writer(To(device));
    writer.Queue(Enable, ReportWriter::NoSlot);
    writer.Queue(Level(1, 1), 1);
    device->WaitInWrite();
  }  // returns while the device still holds the write
  device->Allow(10);
  device->WaitGone();
  EXPECT_EQ(device->written, std::vector<Report>{Enable});  // what waited was dropped
}

}  // namespace
