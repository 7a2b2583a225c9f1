// The writer's memory while its device takes nothing: 60 s of full frames at 44 Hz, every channel
// changing, and 10 commands a second, queued as fast as they come. Prints the heap in use and the
// resident memory after the first second, half-way and at the end.
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <string>

#include "device/ReportWriter.h"

namespace {

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace

int main() {
  std::promise<void> never;
  const std::shared_future<void> resume = never.get_future().share();
  device::ReportWriter writer(
      [resume](std::span<const std::uint8_t>) {
        resume.wait();
        return device::HidHandle::WriteResult::Done;
      },
      4);
  std::printf("the writer over a device that takes nothing\n");  // stdout's buffer, first
  constexpr int Seconds = 60;
  for (int second = 0; second < Seconds; ++second) {
    for (int frame = 0; frame < 44; ++frame) {
      const auto level = static_cast<std::uint8_t>(second * 44 + frame);
      for (int channel = 0; channel < 512; ++channel) {
        writer.Queue({0, static_cast<std::uint8_t>(0x08 | channel >> 8),
                      static_cast<std::uint8_t>(channel), level});
      }
      if (frame % 4 == 0) {
        writer.Queue({0, static_cast<std::uint8_t>(frame % 8 == 0 ? 0x02 : 0x04), 0, 0});
        writer.Queue({0, 0x11, 0xFF, 0});
      }
    }
    if (second == 0 || second == Seconds / 2 || second == Seconds - 1) {
      std::printf("second=%d heap_bytes=%zu rss_kib=%ld\n", second + 1, mallinfo2().uordblks,
                  ResidentKib());
    }
  }
  std::fflush(stdout);
  std::_Exit(0);  // the writer's thread is held in its write for good
}
