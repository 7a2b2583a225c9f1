#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "device/linux/LinuxHidBackend.h"
#include "protocol/E131Packet.h"
#include "protocol/SourceMerger.h"
#include "receiver/SacnReceiver.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/Packets.h"
#include "window/Unit1.h"

namespace {

using testing_support::E131Frame;
using testing_support::FakeSysfs;

// The window and an sACN receiver wired as the program wires them, on a loopback address of their
// own, with the transmitter's node a pseudo-terminal that the benchmark reads, or that a thread
// drains as fast as it can.
struct NetRig {
  NetRig(std::uint32_t at, bool drain) : address(at) {
    tree.Add("hidraw0", "0003:04B4:F23F.0001", FakeSysfs::Uevent(0x04B4, 0xF23F),
             FakeSysfs::TransmitterDescriptor());
    node = tree.MakeNode("hidraw0");
    form =
        std::make_unique<TForm1>(std::make_unique<device::LinuxHidBackend>(tree.Sys(), tree.Dev()));
    form->Show(toolkit::TShowState::Normal);
    QApplication::processEvents();
    std::string error;
    receiver = net::SacnReceiver::Listen(
        {1}, net::Ipv4Interface{"lo", address, {}, ::if_nametoindex("lo")}, error);
    if (form->Attachment.HidDevice == nullptr || !receiver) std::abort();
    receiver->OnLevels = [this](std::size_t, const net::SourceMerger& merge) {
      form->NetworkLevels(net::Protocol::Sacn, merge.Levels(), merge.Places(),
                          merge.SourceCount() > 0);
    };
    char announced[64];
    while (::read(node, announced, sizeof announced) > 0) {
    }
    if (drain) {
      ::fcntl(node, F_SETFL, ::fcntl(node, F_GETFL) & ~O_NONBLOCK);
      drainer = std::thread([fd = node] {
        char reports[4096];
        while (::read(fd, reports, sizeof reports) > 0) {
        }
      });
    }
  }
  ~NetRig() {
    receiver.reset();
    form.reset();  // the writer closes the node, which ends the drain
    if (drainer.joinable()) drainer.join();
    ::close(node);
  }

  std::uint32_t address;
  FakeSysfs tree;
  int node = -1;
  std::thread drainer;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<net::SacnReceiver> receiver;
};

int Sender() {
  return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

void SendTo(int socket, const std::vector<std::uint8_t>& packet, std::uint32_t address,
            std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  benchmark::DoNotOptimize(::sendto(socket, packet.data(), packet.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

constexpr std::uint32_t Loopback1 = 0x7F000001;
constexpr std::uint32_t Loopback2 = 0x7F000002;

// From sendto of a frame that changes channel 1 to its report arriving at the transmitter, timed
// by a thread that waits on the transmitter's node as a device would.
void PacketToReport(benchmark::State& state) {
  NetRig rig(Loopback1, false);
  ::fcntl(rig.node, F_SETFL, ::fcntl(rig.node, F_GETFL) & ~O_NONBLOCK);
  std::atomic<std::int64_t> arrived = 0;
  std::thread device([&] {
    std::uint8_t report[4];
    while (::read(rig.node, report, sizeof report) == sizeof report)
      arrived = std::chrono::steady_clock::now().time_since_epoch().count();
  });
  const int sender = Sender();
  E131Frame frame;
  // The first frame waits for the sampling period (StartToFirstLevel); the frames after it do not.
  frame.data[0] = 255;
  SendTo(sender, frame.Bytes(), Loopback1, net::E131Port);
  while (arrived == 0)
    QCoreApplication::processEvents();
  int i = 1;
  for (auto _ : state) {
    frame.sequence = static_cast<std::uint8_t>(i);
    frame.data[0] = static_cast<std::uint8_t>(i % 255 + 1);
    ++i;
    arrived = 0;
    const auto sent = std::chrono::steady_clock::now();
    SendTo(sender, frame.Bytes(), Loopback1, net::E131Port);
    while (arrived == 0)
      QCoreApplication::processEvents();
    const auto at =
        std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(arrived));
    state.SetIterationTime(std::chrono::duration<double>(at - sent).count());
  }
  ::close(sender);
  rig.receiver.reset();
  rig.form.reset();  // the writer closes the node, and the device thread ends
  device.join();
}
BENCHMARK(PacketToReport)->UseManualTime();

// From the start of a merge (a receiver that has just started) to the first level at the
// transmitter: the sampling period that keeps a lower priority from flashing, and what it costs
// beyond it.
void StartToFirstLevel(benchmark::State& state) {
  const int sender = Sender();
  E131Frame frame;
  frame.data[0] = 200;
  for (auto _ : state) {
    NetRig rig(Loopback1, false);
    ::fcntl(rig.node, F_SETFL, ::fcntl(rig.node, F_GETFL) & ~O_NONBLOCK);
    std::atomic<std::int64_t> arrived = 0;
    std::thread device([&] {
      std::uint8_t report[4];
      while (::read(rig.node, report, sizeof report) == sizeof report) {
        // The announcement's reports first; a level report is 00 08 ...
        if ((report[1] & 0xF8) == 0x08)
          arrived = std::chrono::steady_clock::now().time_since_epoch().count();
      }
    });
    const auto started = std::chrono::steady_clock::now();
    SendTo(sender, frame.Bytes(), Loopback1, net::E131Port);
    while (arrived == 0)
      QCoreApplication::processEvents();
    const auto at =
        std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(arrived));
    state.SetIterationTime(std::chrono::duration<double>(at - started).count());
    rig.receiver.reset();
    rig.form.reset();
    device.join();
  }
  ::close(sender);
}
BENCHMARK(StartToFirstLevel)->UseManualTime()->Iterations(1);

// The floor: the datagram taken with recvfrom and one report written with write(2) to a node of the
// same kind, and read back.
void PacketToReportFloor(benchmark::State& state) {
  const int receiver = Sender();
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(Loopback1);
  at.sin_port = htons(55680);
  if (::bind(receiver, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) std::abort();
  FakeSysfs tree;
  const int device = tree.MakeNode("hidraw0");
  const int node = ::open((tree.Dev() + "/hidraw0").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (device < 0 || node < 0) std::abort();
  ::fcntl(device, F_SETFL, ::fcntl(device, F_GETFL) & ~O_NONBLOCK);
  const int sender = Sender();
  E131Frame frame;
  std::uint8_t buffer[1500];
  for (auto _ : state) {
    SendTo(sender, frame.Bytes(), Loopback1, 55680);
    const ssize_t n = ::recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr);
    const std::uint8_t report[4] = {0x00, 0x08, 0x00, buffer[n - 512]};
    benchmark::DoNotOptimize(::write(node, report, sizeof report));
    benchmark::DoNotOptimize(::read(device, buffer, sizeof report));
  }
  ::close(sender);
  ::close(receiver);
  ::close(node);
  ::close(device);
}
BENCHMARK(PacketToReportFloor)->UseRealTime();

// Parsing a full frame and merging it with a second source, every slot changing.
void ParseAndMerge(benchmark::State& state) {
  net::SourceMerger merger(net::SourceMerger::MaxSources, std::chrono::seconds(3));
  E131Frame first, second;
  second.cid[0] = 0x77;
  std::vector<std::uint8_t> a = first.Bytes(), b = second.Bytes();
  merger.Receive(second.cid, 100, 0, net::ParseE131(b)->Slots, dmx::Clock::now());
  int i = 0;
  for (auto _ : state) {
    a[111] = static_cast<std::uint8_t>(++i);     // sequence
    std::memset(a.data() + 126, i & 0xFF, 512);  // every slot changes
    const auto packet = net::ParseE131(a);
    benchmark::DoNotOptimize(merger.Receive(packet->Cid, packet->Priority, packet->Sequence,
                                            packet->Slots, dmx::Clock::now()));
  }
}
BENCHMARK(ParseAndMerge);

void ParseAndMergeFloor(benchmark::State& state) {
  std::vector<std::uint8_t> a = E131Frame().Bytes();
  dmx::Levels levels{};
  for (auto _ : state) {
    std::memcpy(levels.data(), a.data() + 126, levels.size());
    benchmark::DoNotOptimize(levels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ParseAndMergeFloor);

// Two sources with priorities per slot (0xDD), each owning half the universe, every level of one
// changing: the merge's cost of a frame.
void PriorityMerge(benchmark::State& state) {
  net::SourceMerger merger(net::SourceMerger::MaxSources, std::chrono::seconds(3));
  const net::SourceKey a{1}, b{2};
  std::array<std::uint8_t, 512> levels{}, first{}, second{};
  std::fill_n(first.begin(), 256, 200);
  std::fill(second.begin() + 256, second.end(), 150);
  const auto now = dmx::Clock::now();
  merger.Receive(b, 100, 0, levels, now);
  merger.ReceivePriorities(a, 1, first, now);
  merger.ReceivePriorities(b, 1, second, now);
  int i = 0;
  for (auto _ : state) {
    levels.fill(static_cast<std::uint8_t>(++i));
    benchmark::DoNotOptimize(merger.Receive(a, 100, static_cast<std::uint8_t>(i + 1), levels, now));
  }
}
BENCHMARK(PriorityMerge);

// The floor: per slot, the level of the source of the higher priority, from the same arrays.
void PriorityMergeFloor(benchmark::State& state) {
  std::array<std::uint8_t, 512> levels{}, other{}, first{}, second{}, merged{};
  std::fill_n(first.begin(), 256, 200);
  std::fill(second.begin() + 256, second.end(), 150);
  int i = 0;
  for (auto _ : state) {
    levels.fill(static_cast<std::uint8_t>(++i));
    for (std::size_t s = 0; s < merged.size(); ++s)
      merged[s] = first[s] >= second[s] ? levels[s] : other[s];
    benchmark::DoNotOptimize(merged);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PriorityMergeFloor);

// Full frames at 44 Hz to the rig's universe from a thread of their own, every slot changing in
// every frame but `spared` (a channel number), which stays 0.
class Flood {
 public:
  explicit Flood(bool on, int spared = 0) {
    if (!on) return;
    sender_ = std::thread([this, spared] {
      const int socket = Sender();
      E131Frame frame;
      auto next = std::chrono::steady_clock::now();
      for (int i = 1; !stop_; ++i) {
        frame.sequence = static_cast<std::uint8_t>(i);
        std::fill(frame.data.begin(), frame.data.end(), static_cast<std::uint8_t>(i));
        if (spared > 0) frame.data[static_cast<std::size_t>(spared - 1)] = 0;
        SendTo(socket, frame.Bytes(), Loopback2, net::E131Port);
        next += std::chrono::microseconds(22727);
        std::this_thread::sleep_until(next);
      }
      ::close(socket);
    });
  }
  ~Flood() { Stop(); }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;
  void Stop() {
    stop_ = true;
    if (sender_.joinable()) sender_.join();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::thread sender_;
};

// A fader move, and whatever the event loop has to take before it, while full frames arrive at
// 44 Hz with every slot changing; against the same with no network traffic.
void FaderMove(benchmark::State& state, bool flood) {
  NetRig rig(Loopback2, true);
  Flood frames(flood);
  QScrollBar& fader = *rig.form->ScrollBar6->Bar();
  int position = 0;
  std::vector<double> seconds;
  seconds.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QCoreApplication::processEvents();
    fader.setValue(position);
    position ^= 1;
    if (seconds.size() < seconds.capacity())
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  if (!seconds.empty()) {
    state.counters["p99_us"] = seconds[seconds.size() * 99 / 100] * 1e6;
    state.counters["max_us"] = seconds.back() * 1e6;
  }
}
BENCHMARK_CAPTURE(FaderMove, Flood, true)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(FaderMove, Idle, false)->UseRealTime()->MinTime(2.0);

// A fader's report at the transmitter, from the fader's move until the device reads it, while full
// frames change every other channel at 44 Hz; against the same with no traffic. Meaningful with
// the transmitter's writes paced as a real one's (scripts/bench preloads bench/PacedWrite.cpp):
// then each frame is half a second of reports for the device.
void FaderToDevice(benchmark::State& state, bool flood) {
  NetRig rig(Loopback2, false);
  std::atomic<int> arrived = -1;  // the fader's level as the device last read it
  ::fcntl(rig.node, F_SETFL, ::fcntl(rig.node, F_GETFL) & ~O_NONBLOCK);
  std::thread reader([&] {
    std::array<std::uint8_t, 4> report;
    for (std::size_t have = 0;;) {
      const ssize_t n = ::read(rig.node, report.data() + have, report.size() - have);
      if (n <= 0) return;
      have += static_cast<std::size_t>(n);
      if (have < report.size()) continue;
      have = 0;
      if (report[1] == 0x08 && report[2] == 4) arrived = report[3];  // channel 5
    }
  });
  Flood frames(flood, 5);
  if (flood) std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the backlog builds
  QScrollBar& fader = *rig.form->ScrollBar6->Bar();
  int position = 0;
  for (auto _ : state) {
    position ^= 1;
    fader.setValue(position);
    while (arrived != 255 - position)
      QCoreApplication::processEvents();
  }
  frames.Stop();
  rig.form.reset();  // the writer closes the node, which ends the reader
  reader.join();
}
BENCHMARK_CAPTURE(FaderToDevice, Flood, true)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(FaderToDevice, Idle, false)->UseRealTime()->MinTime(2.0);

}  // namespace
