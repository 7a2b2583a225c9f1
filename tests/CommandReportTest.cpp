#include <gtest/gtest.h>

#include <cstring>

#include "core/CommandReport.h"
#include "core/RangeCheck.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/RecordingDevice.h"
#include "toolkit/TApplication.h"

namespace {

using core::CommandReport;
using testing_support::RecordingDevice;
using testing_support::Report;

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
void PrintTo(const WorkedExample& param, std::ostream* out) {
  *out << param.name;
}

class WorkedExamples : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, GoOnTheWireAsFourBytes) {
  EXPECT_EQ(Wire(GetParam().report), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    CommandReport, WorkedExamples,
    testing::Values(
        WorkedExample{"Enable", core::EnableTransmission(), {0x00, 0x04, 0x00, 0x00}},
        WorkedExample{"Disable", core::DisableTransmission(), {0x00, 0x02, 0x00, 0x00}},
        WorkedExample{"Channel1Level255", core::SetChannelLevel(0, 255), {0x00, 0x08, 0x00, 0xFF}},
        WorkedExample{"Channel37Level0", core::SetChannelLevel(36, 0), {0x00, 0x08, 0x24, 0x00}},
        WorkedExample{"Channel256Level1", core::SetChannelLevel(255, 1), {0x00, 0x08, 0xFF, 0x01}},
        WorkedExample{
            "Channel257Level128", core::SetChannelLevel(256, 128), {0x00, 0x09, 0x00, 0x80}},
        WorkedExample{
            "Channel300Level200", core::SetChannelLevel(299, 200), {0x00, 0x09, 0x2B, 0xC8}},
        WorkedExample{"Channel512Level0", core::SetChannelLevel(511, 0), {0x00, 0x09, 0xFF, 0x00}},
        WorkedExample{"Size24", core::SetPacketSize(24), {0x00, 0x10, 0x17, 0x00}},
        WorkedExample{"Size256", core::SetPacketSize(256), {0x00, 0x10, 0xFF, 0x00}},
        WorkedExample{"Size257", core::SetPacketSize(257), {0x00, 0x11, 0x00, 0x00}},
        WorkedExample{"Size512", core::SetPacketSize(512), {0x00, 0x11, 0xFF, 0x00}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CommandReport, OperandOutsideItsFieldIsARangeError) {
  const auto message = [](auto build) {
    try {
      build();
    } catch (const core::ERangeError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([] { core::SetChannelLevel(-1, 0); }), "Range check error");
  EXPECT_EQ(message([] { core::SetChannelLevel(512, 0); }), "Range check error");
  EXPECT_EQ(message([] { core::SetChannelLevel(0, 256); }), "Range check error");
  EXPECT_EQ(message([] { core::SetChannelLevel(0, -1); }), "Range check error");
  EXPECT_EQ(message([] { core::SetPacketSize(0); }), "Range check error");
  EXPECT_EQ(message([] { core::SetPacketSize(513); }), "Range check error");
  EXPECT_EQ(message([] { core::SetPacketSize(1); }), "no error");
}

TEST(RangeChecked, StoresWhatFitsAndRefusesTheRest) {
  EXPECT_EQ(core::RangeChecked<std::uint8_t>(255), 255);
  EXPECT_THROW(core::RangeChecked<std::uint8_t>(256), core::ERangeError);
  EXPECT_THROW(core::RangeChecked<std::uint16_t>(-1), core::ERangeError);
  EXPECT_EQ(core::RangeChecked<std::uint16_t>(65535), 65535);
  EXPECT_EQ(core::RangeChecked<std::uint16_t>(511, 9), 511);
  EXPECT_THROW(core::RangeChecked<std::uint16_t>(512, 9), core::ERangeError);
}

TEST(SendCommandReport, WithoutADeviceRaisesAndShowsNothing) {
  testing_support::BoxWatcher boxes;
  for (const auto& report : {core::EnableTransmission(), core::DisableTransmission(),
                             core::SetChannelLevel(511, 255), core::SetPacketSize(512)}) {
    EXPECT_NO_THROW(core::SendCommandReport(nullptr, report));
  }
  toolkit::Application->ProcessMessages();
  EXPECT_TRUE(boxes.Shown.empty());
}

TEST(SendCommandReport, QueriesTheLengthBeforeEveryWrite) {
  RecordingDevice device;
  core::SendCommandReport(&device, core::EnableTransmission());
  core::SendCommandReport(&device, core::SetPacketSize(24));
  EXPECT_EQ(device.Log, (std::vector<std::string>{"caps", "write", "caps", "write"}));
  EXPECT_EQ(device.Writes,
            (std::vector<Report>{{0x00, 0x04, 0x00, 0x00}, {0x00, 0x10, 0x17, 0x00}}));
}

struct LengthCase {
  std::size_t declared;
  std::vector<Report> written;
};
void PrintTo(const LengthCase& param, std::ostream* out) {
  *out << param.declared;
}

class OutputLength : public testing::TestWithParam<LengthCase> {};

TEST_P(OutputLength, PadsALongerReportAndSkipsAShorterOne) {
  RecordingDevice device(GetParam().declared);
  core::SendCommandReport(&device, core::SetChannelLevel(299, 200));
  EXPECT_EQ(device.Writes, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(SendCommandReport, OutputLength,
                         testing::Values(LengthCase{4, {{0x00, 0x09, 0x2B, 0xC8}}},
                                         LengthCase{9, {{0x00, 0x09, 0x2B, 0xC8, 0, 0, 0, 0, 0}}},
                                         LengthCase{3, {}}, LengthCase{0, {}}),
                         [](const auto& param) {
                           return "Declared" + std::to_string(param.param.declared);
                         });

}  // namespace
