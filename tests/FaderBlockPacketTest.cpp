#include <gtest/gtest.h>

#include <QKeySequence>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "core/TransmitterState.h"
#include "tests/support/FormFixture.h"
#include "tests/support/RecordingDevice.h"
#include "tests/support/ScrollBarClicks.h"

namespace {

using testing_support::Bytes;
using testing_support::Report;
using toolkit::TEdit;
using toolkit::TLabel;
using toolkit::TScrollBar;

using testing_support::LevelReport;
using testing_support::SizeReport;

class Handlers : public testing_support::RecorderFixture {
 protected:
  template <class T>
  T* Column(int column) {
    for (std::size_t i = 0; i < form->Panel1->ControlCount(); ++i) {
      auto* control = dynamic_cast<T*>(form->Panel1->Controls(i));
      if (control != nullptr && control->Tag == column) return control;
    }
    return nullptr;
  }
  void Transmit(bool on) {
    form->CheckBox1->SetChecked(on);
    device.Writes.clear();
  }
};

struct FaderCase {
  const char* name;
  int block, column, position;
  bool transmitting;
  int channel;
  std::vector<Report> reports;
};
void PrintTo(const FaderCase& param, std::ostream* out) {
  *out << param.name;
}

class FaderMove : public Handlers, public testing::WithParamInterface<FaderCase> {};

TEST_P(FaderMove, StoresShowsAndSendsTheLevel) {
  const FaderCase& c = GetParam();
  core::PacketSize = 512;
  form->ScrollBar10->SetPosition(511);
  form->ScrollBar1->SetPosition(c.block);
  Transmit(c.transmitting);

  Column<TScrollBar>(c.column)->SetPosition(c.position);

  const int level = 255 - c.position;
  EXPECT_EQ(form->Core.ChannelBuffer[static_cast<std::size_t>(c.channel)], level);
  EXPECT_EQ(Column<TEdit>(c.column)->Text(), std::to_string(level));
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
  for (int column = 1; column <= 16; ++column) {
    Column<TScrollBar>(column)->SetPosition(255 - column * 10);
  }
  form->ScrollBar1->SetPosition(0);
  const core::TChannelBuffer levels = form->Core.ChannelBuffer;
  device.Writes.clear();

  form->ScrollBar1->SetPosition(6);

  EXPECT_EQ(core::CurrentBlock, 6);
  EXPECT_EQ(form->Edit19->Text(), "97");
  EXPECT_EQ(form->Edit2->Text(), "112");
  for (int column = 1; column <= 16; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(Column<TLabel>(column)->Caption(), std::to_string(96 + column));
    EXPECT_EQ(Column<TScrollBar>(column)->Position(), 255 - column * 10);
    EXPECT_EQ(Column<TScrollBar>(column)->Enabled(), column <= 4);
    EXPECT_EQ(Column<TEdit>(column)->Text(), std::to_string(column * 10));
  }
  EXPECT_EQ(form->Core.ChannelBuffer, levels);  // the faders' own change events were ignored
  EXPECT_TRUE(device.Writes.empty());
  EXPECT_TRUE(core::FaderEventsEnabled);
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

  EXPECT_EQ(core::PacketSize, 100);
  EXPECT_EQ(form->Edit1->Text(), "100");
  EXPECT_EQ(device.Writes, std::vector<Report>{SizeReport(100)});
  for (int column = 1; column <= 16; ++column) {
    EXPECT_EQ(Column<TScrollBar>(column)->Enabled(), column <= 4) << column;
  }
  EXPECT_EQ(Column<TScrollBar>(2)->Position(), 0);
  EXPECT_EQ(Column<TScrollBar>(3)->Position(), 255);
}

struct PacketCase {
  const char* name;
  int from, to;
  bool transmitting;
  std::vector<Report> reports;
  std::vector<std::string> edit1Shown;
  int packetSize, barAfter;
};
void PrintTo(const PacketCase& param, std::ostream* out) {
  *out << param.name;
}

class PacketSizeOutcome : public Handlers, public testing::WithParamInterface<PacketCase> {};

TEST_P(PacketSizeOutcome, MatchesTheTable) {
  const PacketCase& c = GetParam();
  form->ScrollBar10->SetPosition(c.from);
  Transmit(c.transmitting);
  std::vector<std::string> shown;
  QObject::connect(static_cast<QLineEdit*>(form->Edit1->Widget()), &QLineEdit::textChanged,
                   [&shown](const QString& text) { shown.push_back(text.toStdString()); });

  form->ScrollBar10->SetPosition(c.to);

  EXPECT_EQ(device.Writes, c.reports);
  EXPECT_EQ(shown, c.edit1Shown);
  EXPECT_EQ(core::PacketSize, c.packetSize);
  EXPECT_EQ(form->Edit1->Text(), std::to_string(c.packetSize));
  EXPECT_EQ(form->ScrollBar10->Position(), c.barAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, PacketSizeOutcome,
    testing::Values(
        PacketCase{"InRangeTransmitting", 23, 99, true, {SizeReport(100)}, {"100"}, 100, 99},
        PacketCase{"InRangeSilent", 23, 99, false, {}, {"100"}, 100, 99},
        PacketCase{"LargestTransmitting", 23, 511, true, {SizeReport(512)}, {"512"}, 512, 511},
        PacketCase{"BelowTransmitting",
                   23,
                   10,
                   true,
                   {SizeReport(24), SizeReport(24)},
                   {"11", "24"},
                   24,
                   23},
        PacketCase{"BelowSilent", 23, 10, false, {}, {"11", "24"}, 24, 23},
        PacketCase{
            "ZeroTransmitting", 23, 0, true, {SizeReport(24), SizeReport(24)}, {"1", "24"}, 24, 23},
        PacketCase{"Down24To23", 24, 23, true, {SizeReport(24)}, {"24"}, 24, 23}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Handlers, AThumbDragSendsEveryPositionOnTheWay) {
  QScrollBar& fader = *form->ScrollBar6->Bar();  // column 5
  std::vector<int> positions;
  std::vector<std::string> shownAtEachPosition;
  QObject::connect(&fader, &QScrollBar::valueChanged, [&](int position) {
    positions.push_back(position);
    shownAtEachPosition.push_back(form->Edit7->Text());
  });

  testing_support::DragThumb(fader, -200);  // well past the top

  ASSERT_GT(positions.size(), 10u);
  EXPECT_EQ(positions.back(), 0);
  std::vector<Report> expected;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(positions[i], positions[i - 1]);
    }
    expected.push_back(LevelReport(4, 255 - positions[i]));
    EXPECT_EQ(shownAtEachPosition[i], std::to_string(255 - positions[i]));
  }
  EXPECT_EQ(device.Writes, expected);
  EXPECT_EQ(form->Edit7->Text(), "255");
  EXPECT_EQ(form->Core.ChannelBuffer[5], 255);
}

}  // namespace

namespace {

TEST_F(Handlers, AClickedFaderTakesTheFocusAndAnswersTheKeysAsItsMouseMoves) {
  ProcessEvents();  // the window's activation settles
  ASSERT_EQ(form->Widget()->focusWidget(), form->CheckBox1->Widget());
  QScrollBar& bar = *Column<TScrollBar>(3)->Bar();
  testing_support::ClickPart(bar, QStyle::SC_ScrollBarSubLine);
  ASSERT_TRUE(bar.hasFocus());
  ASSERT_EQ(bar.value(), 254);
  device.Writes.clear();

  const struct {
    Qt::Key key;
    int position;
  } keys[] = {{Qt::Key_Up, 253},    {Qt::Key_Down, 254},   {Qt::Key_Left, 253},
              {Qt::Key_Right, 254}, {Qt::Key_PageUp, 253}, {Qt::Key_PageDown, 254},
              {Qt::Key_Home, 0},    {Qt::Key_Up, 0},       {Qt::Key_End, 255},
              {Qt::Key_Down, 255}};
  std::vector<Report> expected;
  for (const auto& [key, position] : keys) {
    const int before = bar.value();
    QTest::keyClick(&bar, key);
    EXPECT_EQ(bar.value(), position) << QKeySequence(key).toString().toStdString();
    if (position != before) expected.push_back(LevelReport(2, 255 - position));
  }
  EXPECT_EQ(device.Writes, expected);  // each move reports, as the mouse's; none at the ends
  EXPECT_EQ(Column<TEdit>(3)->Text(), "0");

  // The block bar lies across: Left and Up toward block 1, Right and Down away from it.
  QScrollBar& blocks = *form->ScrollBar1->Bar();
  testing_support::ClickPart(blocks, QStyle::SC_ScrollBarAddLine);
  ASSERT_TRUE(blocks.hasFocus());
  for (const auto& [key, position] : {std::pair{Qt::Key_Right, 2},
                                      {Qt::Key_Left, 1},
                                      {Qt::Key_Up, 0},
                                      {Qt::Key_End, 31},
                                      {Qt::Key_Down, 31}}) {
    QTest::keyClick(&blocks, key);
    EXPECT_EQ(blocks.value(), position) << QKeySequence(key).toString().toStdString();
  }
  EXPECT_EQ(form->Edit19->Text(), "497");

  // Tab still passes the bars by.
  QTest::keyClick(form->Widget()->focusWidget(), Qt::Key_Tab);
  EXPECT_FALSE(qobject_cast<QScrollBar*>(form->Widget()->focusWidget()));
}

}  // namespace
