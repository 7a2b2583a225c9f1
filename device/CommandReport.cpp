#include "device/CommandReport.h"

#include <cstring>
#include <vector>

#include "device/RangeCheck.h"
#include "device/TJvHidDevice.h"

namespace device {
namespace {

constexpr int OperandBits = 9;

CommandReport WithOperand(std::uint8_t code, int operand) {
  const auto n = RangeChecked<std::uint16_t>(operand, OperandBits);
  return {.Command = RangeChecked<std::uint8_t>(code | (n >> 8)),
          .Operand = RangeChecked<std::uint8_t>(n & 0xFF)};
}

}  // namespace

CommandReport DisableTransmission() {
  return {.Command = DisableTransmissionCode};
}

CommandReport EnableTransmission() {
  return {.Command = EnableTransmissionCode};
}

CommandReport SetChannelLevel(int channelIndex, int level) {
  CommandReport report = WithOperand(SetChannelLevelCode, channelIndex);
  report.Value = RangeChecked<std::uint8_t>(level);
  return report;
}

CommandReport SetPacketSize(int packetSize) {
  return WithOperand(SetPacketSizeCode, packetSize - 1);
}

void SendCommandReport(device::TJvHidDevice* hidDevice, const CommandReport& report, bool byHand) {
  if (hidDevice == nullptr) return;
  const Ledger::Lane lane = byHand ? Ledger::Lane::Hand : Ledger::Lane::Other;

  const std::size_t length = hidDevice->Caps().OutputReportByteLength;
  std::size_t written = 0;
  if (length == sizeof report) {
    hidDevice->WriteFile(&report, length, written, lane);
  } else if (length > sizeof report) {
    // A longer output report is the 4 bytes followed by zeros; nothing past them is read.
    std::vector<std::uint8_t> buffer(length, 0);
    std::memcpy(buffer.data(), &report, sizeof report);
    hidDevice->WriteFile(buffer.data(), length, written, lane);
  }
  // A shorter one (0 when the description could not be had) cannot carry the report whole.
}

}  // namespace device
