#pragma once

#include "device/TJvHidDevice.h"
#include "port/Output.h"

namespace port {

// The transmitter that an attachment has claimed, as a port's output: each change one command
// report to its writer, and nothing while none is claimed.
class TransmitterOutput final : public Output {
 public:
  explicit TransmitterOutput(device::TJvHidDevice* const& claimed) : device_(claimed) {}

  void Transmission(bool on, bool hand) override;
  void PacketSize(int size, bool hand) override;
  void Level(int channel, int level, bool hand) override;

 private:
  device::TJvHidDevice* const& device_;
};

}  // namespace port
