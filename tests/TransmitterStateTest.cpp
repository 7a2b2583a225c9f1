/*
 * Checks the arithmetic that ties blocks, faders, positions and channel numbers together, then the
 * state of a form before and after FormActivate. PacketSize, FaderEventsEnabled and CurrentBlock
 * live outside the form, so tests in one process share them. ChannelInPacketTest leaves its last
 * size behind, yet TransmitterState expects 0 right after CreateForm.
 */
#include <gtest/gtest.h>

#include "tests/support/FormFixture.h"
#include "tests/support/RecordingDevice.h"
#include "window/UnitState.h"

namespace {

using namespace window;

TEST(SharedRules, ChannelsIndicesAndLevels) {
  EXPECT_EQ(ChannelNumber(0, 1), 1);
  EXPECT_EQ(ChannelIndex(ChannelNumber(0, 1)), 0);
  // Blocks count from 0 and hold 16 channels, faders count from 1: 2 * 16 + 5 = 37.
  EXPECT_EQ(ChannelNumber(2, 5), 37);
  EXPECT_EQ(ChannelIndex(37), 36);
  EXPECT_EQ(ChannelNumber(31, 16), 512);
  EXPECT_EQ(ChannelIndex(512), 511);
  EXPECT_EQ(LevelOfPosition(0), 255);
  // Positions run against levels: 255 - 55 = 200, and the same subtraction leads back.
  EXPECT_EQ(LevelOfPosition(55), 200);
  EXPECT_EQ(LevelOfPosition(255), 0);
  EXPECT_EQ(PositionOfLevel(200), 55);
  EXPECT_EQ(FirstChannelOfBlock(31), 497);
  EXPECT_EQ(LastChannelOfBlock(31), 512);
  EXPECT_EQ(Decimal(255), "255");
}

struct InPacketCase {
  std::uint16_t packetSize;
  int lastIn;  // channels 1..lastIn are in, the rest out
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InPacketCase.
void PrintTo(const InPacketCase& param, std::ostream* out) {
  *out << param.packetSize;
}

class ChannelInPacketTest : public testing::TestWithParam<InPacketCase> {};

TEST_P(ChannelInPacketTest, EnablesExactlyTheChannelsOfAPacket) {
  PacketSize = GetParam().packetSize;
  for (int channel = 1; channel <= MaxPacketSize; ++channel) {
    EXPECT_EQ(ChannelInPacket(channel), channel <= GetParam().lastIn) << "channel " << channel;
  }
}

// Sizes 0 and 1 still admit channels 1 to 24, as the smallest packet does.
INSTANTIATE_TEST_SUITE_P(SharedRules, ChannelInPacketTest,
                         testing::Values(InPacketCase{24, 24}, InPacketCase{100, 100},
                                         InPacketCase{512, 512}, InPacketCase{0, 24},
                                         InPacketCase{1, 24}));

TEST(SharedRules, ALevelIsAddressedByItsChannelNumberOnly) {
  TChannelBuffer buffer{};
  LevelOf(buffer, 512) = 7;
  EXPECT_EQ(buffer[512], 7);
  EXPECT_THROW(LevelOf(buffer, 0), ERangeError);  // that byte is TransmitFlag
  EXPECT_THROW(LevelOf(buffer, 513), ERangeError);
}

class TransmitterState : public testing_support::FormFixture {};

TEST_F(TransmitterState, StartsAtZeroAndFormActivateSetsOnlyItsThreeValues) {
  TForm1& window = CreateForm();
  EXPECT_EQ(PacketSize, 0);
  EXPECT_FALSE(FaderEventsEnabled);
  EXPECT_EQ(CurrentBlock, 0);
  EXPECT_EQ(window.ChannelBuffer(), TChannelBuffer{});
  EXPECT_EQ(window.Attachment.HidDevice, nullptr);

  window.ScrollBar1->SetPosition(6);  // as if the operator had paged before a second activation
  window.FormActivate(&window);

  EXPECT_EQ(PacketSize, 24);
  EXPECT_TRUE(FaderEventsEnabled);
  EXPECT_EQ(CurrentBlock, 0);
  EXPECT_EQ(window.ChannelBuffer(), TChannelBuffer{});  // TransmitFlag stays 0, box checked
  EXPECT_TRUE(window.CheckBox1->Checked());
  EXPECT_EQ(window.ScrollBar1->Position(), 6);
  EXPECT_EQ(window.ScrollBar10->Position(), 23);
  EXPECT_EQ(window.Edit1->Text(), "24");
  // Follows the bar, not CurrentBlock: position 6 gives 6 * 16 + 1 = 97.
  EXPECT_EQ(window.Edit19->Text(), "97");
}

TEST_F(TransmitterState, BeforeTheFirstActivationAFaderChangeIsIgnored) {
  TForm1& window = CreateForm();
  testing_support::RecordingDevice device;
  window.Attachment.HidDevice = &device;
  // Position 0 means level 255, so a handled change would show in the buffer, the edit and the
  // device's writes.
  window.ScrollBar2->SetPosition(0);
  EXPECT_EQ(window.ChannelBuffer(), TChannelBuffer{});
  EXPECT_EQ(window.Edit3->Text(), "0");
  EXPECT_TRUE(device.Writes.empty());
}

}  // namespace
