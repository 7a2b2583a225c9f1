/*
 * Moving the form's bars from code runs the same change handling that these tests check in the
 * channel buffer, the texts and the reports recorded by the device. Sixteen columns show one block
 * at a time, so a column's channel is block * 16 + column. ScrollBar1 picks the block, and
 * ScrollBar10 holds the packet size less one. A fader's level is 255 minus its position, and
 * faders beyond the packet are disabled.
 */
#include <gtest/gtest.h>

#include "tests/support/HandlerFixture.h"
#include "window/UnitState.h"

namespace {

using testing_support::Bytes;
using testing_support::Handlers;
using testing_support::Report;
using toolkit::TEdit;
using toolkit::TLabel;
using toolkit::TScrollBar;

using testing_support::LevelReport;
using testing_support::SizeReport;

// One fader move and what must follow from it. In the first row block 2, column 5 is channel 2 *
// 16 + 5 = 37, and position 55 is level 200. LevelReport counts channels from 0, hence its 36.
struct FaderCase {
  const char* name;
  int block, column, position;
  bool transmitting;
  int channel;
  std::vector<Report> reports;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FaderCase& param, std::ostream* out) {
  *out << param.name;
}

class FaderMove : public Handlers, public testing::WithParamInterface<FaderCase> {};

TEST_P(FaderMove, StoresShowsAndSendsTheLevel) {
  const FaderCase& c = GetParam();
  // The packet spans all 512 channels, so that even block 31, column 16 lies inside it.
  window::PacketSize = 512;
  form->ScrollBar10->SetPosition(511);
  form->ScrollBar1->SetPosition(c.block);
  Transmit(c.transmitting);

  Column<TScrollBar>(c.column)->SetPosition(c.position);

  const int level = 255 - c.position;
  // The buffer is indexed by the channel number itself, counted from 1, unlike the reports.
  EXPECT_EQ(form->ChannelBuffer()[static_cast<std::size_t>(c.channel)], level);
  EXPECT_EQ(Column<TEdit>(c.column)->Text(), std::to_string(level));
  // The whole list is compared, so the set-up above must leave no report of its own behind.
  EXPECT_EQ(device.Writes, c.reports);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, FaderMove,
    testing::Values(FaderCase{"Block2Column5", 2, 5, 55, true, 37, {LevelReport(36, 200)}},
                    FaderCase{"Block2Column5Silent", 2, 5, 55, false, 37, {}},
                    FaderCase{"Block31Column16Top", 31, 16, 0, true, 512, {LevelReport(511, 255)}},
                    FaderCase{"Block0Column1", 0, 1, 254, true, 1, {LevelReport(0, 1)}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Handlers, TheBlockBarPagesTheColumnsAndSendsNothing) {
  form->ScrollBar10->SetPosition(99);
  form->ScrollBar1->SetPosition(6);  // channels 97..112
  // Each column gets a level of its own, 10 to 160, so that a column showing another's channel
  // would be noticed.
  for (int column = 1; column <= 16; ++column) {
    Column<TScrollBar>(column)->SetPosition(255 - column * 10);
  }
  form->ScrollBar1->SetPosition(0);
  // A copy, taken while block 0 is shown, to compare with the buffer after paging back.
  const window::TChannelBuffer levels = form->ChannelBuffer();
  // Drops the reports of the set-up, so that only the move to block 6 is judged.
  device.Writes.clear();

  form->ScrollBar1->SetPosition(6);

  EXPECT_EQ(window::CurrentBlock, 6);
  EXPECT_EQ(form->Edit19->Text(), "97");
  EXPECT_EQ(form->Edit2->Text(), "112");
  for (int column = 1; column <= 16; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(Column<TLabel>(column)->Caption(), std::to_string(96 + column));
    EXPECT_EQ(Column<TScrollBar>(column)->Position(), 255 - column * 10);
    // The packet size is 100, and channels 97 to 100 sit in columns 1 to 4.
    EXPECT_EQ(Column<TScrollBar>(column)->Enabled(), column <= 4);
    EXPECT_EQ(Column<TEdit>(column)->Text(), std::to_string(column * 10));
  }
  EXPECT_EQ(form->ChannelBuffer(), levels);  // the faders' own change events were ignored
  EXPECT_TRUE(device.Writes.empty());
  EXPECT_TRUE(window::FaderEventsEnabled);
  // The walks change the columns alone: what has no column keeps what it shows.
  EXPECT_EQ(form->Edit1->Text(), "100");
  EXPECT_EQ(form->ScrollBar10->Position(), 99);
  EXPECT_EQ(form->ScrollBar1->Position(), 6);
  EXPECT_TRUE(form->ScrollBar1->Enabled());
  EXPECT_TRUE(form->ScrollBar10->Enabled());
  for (const auto& [label, caption] : {std::pair{form->Label1, "Block"},
                                       {form->Label2, "Packet size"},
                                       {form->Label4, "Channel:"},
                                       {form->Label20, "Value:"},
                                       {form->Label21, "-"}}) {
    EXPECT_EQ(label->Caption(), caption);
  }
}

// Tries the limit on both sides: with 24 channels, block 0 is enabled whole, block 1 only up to
// column 8, and later blocks not at all. With 512, all 32 blocks are enabled.
TEST_F(Handlers, TheFadersOfEachBlockAreEnabledExactlyForThePacket) {
  for (const int size : {24, 512}) {
    form->ScrollBar10->SetPosition(size - 1);
    for (int block = 0; block < 32; ++block) {
      form->ScrollBar1->SetPosition(block);
      for (int column = 1; column <= 16; ++column) {
        const int channel = block * 16 + column;
        EXPECT_EQ(Column<TScrollBar>(column)->Enabled(), channel <= size)
            << "size " << size << " block " << block << " column " << column;
      }
    }
  }
}

TEST_F(Handlers, APacketSizeMoveSendsAndEnablesButMovesNoFader) {
  form->ScrollBar1->SetPosition(6);
  Column<TScrollBar>(2)->SetPosition(0);  // a disabled fader still moves by code
  device.Writes.clear();

  form->ScrollBar10->SetPosition(99);

  EXPECT_EQ(window::PacketSize, 100);
  EXPECT_EQ(form->Edit1->Text(), "100");
  // One report, carrying the size 100 and not the bar's position 99. A level report here would
  // mean that a fader had been moved or sent again.
  EXPECT_EQ(device.Writes, std::vector<Report>{SizeReport(100)});
  for (int column = 1; column <= 16; ++column) {
    EXPECT_EQ(Column<TScrollBar>(column)->Enabled(), column <= 4) << column;
  }
  // Column 2 keeps the position set while it was disabled, and column 3 stays at 255, which is
  // level 0.
  EXPECT_EQ(Column<TScrollBar>(2)->Position(), 0);
  EXPECT_EQ(Column<TScrollBar>(3)->Position(), 255);
}

}  // namespace
