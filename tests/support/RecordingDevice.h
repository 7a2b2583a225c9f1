#pragma once

#include <string>
#include <vector>

#include "device/TJvHidDevice.h"
#include "tests/support/FakeHidBackend.h"

namespace testing_support {

// A device that logs each capabilities query and each write, in order, and declares a chosen
// output report length.
class RecordingDevice : public device::TJvHidDevice {
 public:
  explicit RecordingDevice(std::size_t outputLength = 4);

  const device::THidPCaps& Caps() override;
  bool WriteFile(const void* buffer, std::size_t length, std::size_t& written,
                 device::Ledger::Lane lane = device::Ledger::Lane::Other) override;

  std::vector<std::string> Log;  // "caps" or "write"
  std::vector<Report> Writes;    // every report handed to the device, written or not
  bool FailWrites = false;       // each write fails, as on a device that went away

 private:
  device::THidPCaps caps_;
};

}  // namespace testing_support
