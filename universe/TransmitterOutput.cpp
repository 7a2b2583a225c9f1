/*
 * Turns a universe's changes into command reports for the held device, passing byHand along.
 * Channel numbers go out as indexes from 0: channel 1 becomes 0 and 512 becomes 511.
 */
#include "universe/TransmitterOutput.h"

#include "device/CommandReport.h"
#include "universe/Levels.h"

namespace universe {

using device::SendCommandReport;

void TransmitterOutput::Transmission(bool on, bool byHand) {
  SendCommandReport(held_, on ? device::EnableTransmission() : device::DisableTransmission(),
                    byHand);
}

void TransmitterOutput::PacketSize(int size, bool byHand) {
  SendCommandReport(held_, device::SetPacketSize(size), byHand);
}

void TransmitterOutput::Level(int channel, int level, bool byHand) {
  SendCommandReport(held_, device::SetChannelLevel(ChannelIndex(channel), level), byHand);
}

}  // namespace universe
