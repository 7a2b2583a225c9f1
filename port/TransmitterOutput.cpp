/*
 * Turns each call into one command report for the device claimed at that moment, passing `hand` on
 * unchanged.
 */
#include "port/TransmitterOutput.h"

#include "device/CommandReport.h"

namespace port {

using device::SendCommandReport;

void TransmitterOutput::Transmission(bool on, bool hand) {
  SendCommandReport(device_, on ? device::EnableTransmission() : device::DisableTransmission(),
                    hand);
}

void TransmitterOutput::PacketSize(int size, bool hand) {
  SendCommandReport(device_, device::SetPacketSize(size), hand);
}

void TransmitterOutput::Level(int channel, int level, bool hand) {
  // The report counts channels from 0: 1 goes out as 0, 512 as 511.
  SendCommandReport(device_, device::SetChannelLevel(channel - 1, level), hand);
}

}  // namespace port
