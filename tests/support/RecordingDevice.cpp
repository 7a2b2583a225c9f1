/*
 * Stands in for a HID device by logging calls and copying reports instead of reaching hardware.
 * The base class wants a backend, so one over an empty world is shared.
 */
#include "tests/support/RecordingDevice.h"

namespace testing_support {
namespace {

// Must stay above the backend, which is constructed from it.
FakeHidBackend::World unusedWorld;
FakeHidBackend unusedBackend(unusedWorld);

}  // namespace

RecordingDevice::RecordingDevice(std::size_t outputLength)
    : TJvHidDevice(unusedBackend, MakeInfo("recording", 0x04B4, 0xF23F)), caps_{outputLength} {}

const device::THidPCaps& RecordingDevice::Caps() {
  Log.push_back("caps");
  return caps_;
}

bool RecordingDevice::WriteFile(const void* buffer, std::size_t length, std::size_t& written,
                                device::Ledger::Lane /*lane*/) {
  Log.push_back("write");
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // Copied before the outcome is decided, so failed writes are recorded too.
  Writes.emplace_back(bytes, bytes + length);
  written = FailWrites ? 0 : length;
  return !FailWrites;
}

}  // namespace testing_support
