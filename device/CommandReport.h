#pragma once

#include <cstdint>

namespace device {

class TJvHidDevice;

// One HID output report as it goes on the wire. The device uses no numbered reports, so the report
// ID is always 0; it still counts in the device's output report length.
struct CommandReport {
  std::uint8_t ReportID = 0x00;
  std::uint8_t Command = 0x00;  // bit 0 carries bit 8 of a 9-bit operand
  std::uint8_t Operand = 0x00;  // bits 0..7 of the operand
  std::uint8_t Value = 0x00;
};
static_assert(sizeof(CommandReport) == 4);

inline constexpr std::uint8_t DisableTransmissionCode = 0x02;
inline constexpr std::uint8_t EnableTransmissionCode = 0x04;
inline constexpr std::uint8_t SetChannelLevelCode = 0x08;
inline constexpr std::uint8_t SetPacketSizeCode = 0x10;

CommandReport DisableTransmission();
CommandReport EnableTransmission();
CommandReport SetChannelLevel(int channelIndex, int level);
// The size travels as size - 1, the index of the last channel that a packet carries.
CommandReport SetPacketSize(int packetSize);

// Writes one report to the held device, fire and forget: nothing without a device, nothing when
// the device's output report cannot carry the 4 bytes whole, and no word about a failed write.
// `byHand`: the operator's own change, which goes ahead of others that wait for the device.
void SendCommandReport(device::TJvHidDevice* hidDevice, const CommandReport& report,
                       bool byHand = false);

}  // namespace device
