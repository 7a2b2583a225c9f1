#pragma once

#include "device/TJvHidDevice.h"
#include "universe/Output.h"

namespace universe {

// The transmitter that an attachment holds, as a universe's output: each change one command
// report, and nothing while none is held.
class TransmitterOutput final : public Output {
 public:
  explicit TransmitterOutput(device::TJvHidDevice* const& held) : held_(held) {}

  void Transmission(bool on, bool byHand) override;
  void PacketSize(int size, bool byHand) override;
  void Level(int channel, int level, bool byHand) override;

 private:
  device::TJvHidDevice* const& held_;
};

}  // namespace universe
