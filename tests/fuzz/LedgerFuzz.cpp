#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tests/support/DeviceModel.h"

// Any run of levels, commands, writes that succeed, block or time out, and claims: once the
// device reads again, it holds what the operator left. Few channels and levels, so that runs
// come back to levels the device held before.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  model::Bench bench(data[0]);
  // Levels in either lane; commands all in one, the window's or the node's.
  constexpr auto hand = device::Ledger::Lane::Hand, other = device::Ledger::Lane::Other;
  const auto commands = (data[0] & 1) ? hand : other;
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t step = data[i];
    const int value = step >> 3;
    switch (step & 7) {
      case 0:
      case 1:
        bench.Put(model::Level((value & 3) * 170, value >> 3), (value & 4) ? hand : other);
        break;
      case 2:
        bench.Put(value & 1 ? model::Enable : model::Disable, commands);
        break;
      case 3:
        bench.Put(model::Size(24 + (value & 3)), commands);
        break;
      case 4:
        bench.Start();
        break;
      case 5:
        bench.End(device::HidHandle::WriteResult::Done);
        break;
      case 6:
        bench.End(device::HidHandle::WriteResult::TimedOut);
        break;
      case 7:
        bench.Claim(value & 1);
        break;
    }
    if (bench.Waiting() > device::Ledger::Places) __builtin_trap();
  }
  bench.Drain();
  if (const std::string disagreement = bench.Disagreement(); !disagreement.empty()) {
    std::fprintf(stderr, "%s\n", disagreement.c_str());
    __builtin_trap();
  }
  return 0;
}
