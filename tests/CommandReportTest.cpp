/*
 * Checks the four bytes of each command report, the limits of its operands, and how a report is
 * written to a device. The builders are compared with worked examples byte for byte, then pushed
 * past both ends of their ranges. SendCommandReport runs against a RecordingDevice, whose log
 * shows the order of calls and whose writes show the bytes after fitting to the declared output
 * length.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/CommandReport.h"
#include "device/RangeCheck.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/RecordingDevice.h"
#include "toolkit/TApplication.h"

namespace {

using device::CommandReport;
using testing_support::RecordingDevice;
using testing_support::Report;

// Copies the report's memory as it lies, so padding or a reordered field in CommandReport would
// show up as a failure in the examples.
Report Wire(const CommandReport& report) {
  Report bytes(sizeof report);
  std::memcpy(bytes.data(), &report, sizeof report);
  return bytes;
}

struct WorkedExample {
  const char* name;
  CommandReport report;
  Report bytes;
};
// Found by GoogleTest through the parameter's type; without it a failure would print the parameter
// as raw bytes.
void PrintTo(const WorkedExample& param, std::ostream* out) {
  *out << param.name;
}

class WorkedExamples : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, GoOnTheWireAsFourBytes) {
  EXPECT_EQ(Wire(GetParam().report), GetParam().bytes);
}

// Channels are passed from zero but named from one: channel 300 is 299 = 0x12B, whose low byte
// 0x2B goes third and whose ninth bit turns 0x08 into 0x09; level 200 is 0xC8. Sizes travel less
// one: 24 goes as 23 = 0x17, and 257 as 256, which sets the ninth bit (0x11) and leaves a low byte
// of 0x00. The pairs 256 and 257 sit on either side of that carry.
INSTANTIATE_TEST_SUITE_P(
    CommandReport, WorkedExamples,
    testing::Values(
        WorkedExample{"Enable", device::EnableTransmission(), {0x00, 0x04, 0x00, 0x00}},
        WorkedExample{"Disable", device::DisableTransmission(), {0x00, 0x02, 0x00, 0x00}},
        WorkedExample{
            "Channel1Level255", device::SetChannelLevel(0, 255), {0x00, 0x08, 0x00, 0xFF}},
        WorkedExample{"Channel37Level0", device::SetChannelLevel(36, 0), {0x00, 0x08, 0x24, 0x00}},
        WorkedExample{
            "Channel256Level1", device::SetChannelLevel(255, 1), {0x00, 0x08, 0xFF, 0x01}},
        WorkedExample{
            "Channel257Level128", device::SetChannelLevel(256, 128), {0x00, 0x09, 0x00, 0x80}},
        WorkedExample{
            "Channel300Level200", device::SetChannelLevel(299, 200), {0x00, 0x09, 0x2B, 0xC8}},
        WorkedExample{
            "Channel512Level0", device::SetChannelLevel(511, 0), {0x00, 0x09, 0xFF, 0x00}},
        WorkedExample{"Size24", device::SetPacketSize(24), {0x00, 0x10, 0x17, 0x00}},
        WorkedExample{"Size256", device::SetPacketSize(256), {0x00, 0x10, 0xFF, 0x00}},
        WorkedExample{"Size257", device::SetPacketSize(257), {0x00, 0x11, 0x00, 0x00}},
        WorkedExample{"Size512", device::SetPacketSize(512), {0x00, 0x11, 0xFF, 0x00}}),
    [](const auto& param) { return std::string(param.param.name); });

// Probes just outside each range: channels 0 to 511, levels 0 to 255, sizes 1 to 512. Size 0 would
// be sent as -1 and size 513 as 512, which needs a tenth bit.
TEST(CommandReport, OperandOutsideItsFieldIsARangeError) {
  // Takes a callable so that the builder throws inside the try; an exception of another type would
  // escape and fail the test.
  const auto message = [](auto build) {
    try {
      build();
    } catch (const device::ERangeError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([] { device::SetChannelLevel(-1, 0); }), "Range check error");
  EXPECT_EQ(message([] { device::SetChannelLevel(512, 0); }), "Range check error");
  EXPECT_EQ(message([] { device::SetChannelLevel(0, 256); }), "Range check error");
  EXPECT_EQ(message([] { device::SetChannelLevel(0, -1); }), "Range check error");
  EXPECT_EQ(message([] { device::SetPacketSize(0); }), "Range check error");
  EXPECT_EQ(message([] { device::SetPacketSize(513); }), "Range check error");
  EXPECT_EQ(message([] { device::SetPacketSize(1); }), "no error");
}

// The optional second argument narrows the limit to that many bits: with 9, 511 passes and 512 is
// refused although a uint16_t could hold it.
TEST(RangeChecked, StoresWhatFitsAndRefusesTheRest) {
  EXPECT_EQ(device::RangeChecked<std::uint8_t>(255), 255);
  EXPECT_THROW(device::RangeChecked<std::uint8_t>(256), device::ERangeError);
  EXPECT_THROW(device::RangeChecked<std::uint16_t>(-1), device::ERangeError);
  EXPECT_EQ(device::RangeChecked<std::uint16_t>(65535), 65535);
  EXPECT_EQ(device::RangeChecked<std::uint16_t>(511, 9), 511);
  EXPECT_THROW(device::RangeChecked<std::uint16_t>(512, 9), device::ERangeError);
}

TEST(SendCommandReport, WithoutADeviceRaisesAndShowsNothing) {
  testing_support::BoxWatcher boxes;
  for (const auto& report : {device::EnableTransmission(), device::DisableTransmission(),
                             device::SetChannelLevel(511, 255), device::SetPacketSize(512)}) {
    EXPECT_NO_THROW(device::SendCommandReport(nullptr, report));
  }
  // Lets queued events run first, so that a box shown later from the event loop would be caught
  // too.
  toolkit::Application->ProcessMessages();
  EXPECT_TRUE(boxes.Shown.empty());
}

// Two sends to one device give two "caps" entries, so the length is not remembered between
// reports.
TEST(SendCommandReport, QueriesTheLengthBeforeEveryWrite) {
  RecordingDevice device;
  device::SendCommandReport(&device, device::EnableTransmission());
  device::SendCommandReport(&device, device::SetPacketSize(24));
  EXPECT_EQ(device.Log, (std::vector<std::string>{"caps", "write", "caps", "write"}));
  EXPECT_EQ(device.Writes,
            (std::vector<Report>{{0x00, 0x04, 0x00, 0x00}, {0x00, 0x10, 0x17, 0x00}}));
}

// `written` is a list so that a case can expect no write at all, which differs from writing an
// empty report.
struct LengthCase {
  std::size_t declared;
  std::vector<Report> written;
};
void PrintTo(const LengthCase& param, std::ostream* out) {
  *out << param.declared;
}

class OutputLength : public testing::TestWithParam<LengthCase> {};

// A declared length of 9 gets the 4 report bytes and 5 zeros. With 3 or 0 the report does not fit,
// and nothing is written rather than a cut report.
TEST_P(OutputLength, PadsALongerReportAndSkipsAShorterOne) {
  RecordingDevice device(GetParam().declared);
  device::SendCommandReport(&device, device::SetChannelLevel(299, 200));
  EXPECT_EQ(device.Writes, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(SendCommandReport, OutputLength,
                         testing::Values(LengthCase{4, {{0x00, 0x09, 0x2B, 0xC8}}},
                                         LengthCase{9, {{0x00, 0x09, 0x2B, 0xC8, 0, 0, 0, 0, 0}}},
                                         LengthCase{3, {}}, LengthCase{0, {}}),
                         [](const auto& param) {
                           // The declared length makes each case's name unique, which GoogleTest
                           // requires within a suite.
                           return "Declared" + std::to_string(param.param.declared);
                         });

}  // namespace
