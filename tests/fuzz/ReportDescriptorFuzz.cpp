#include <cstddef>
#include <cstdint>

#include "device/linux/ReportDescriptor.h"

// Any bytes at all: the parser must stay inside them and never fail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t length = device::OutputReportByteLength({data, size});
  if (length > 16384) __builtin_trap();  // beyond the kernel's largest report
  return 0;
}
