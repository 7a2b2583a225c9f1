// What the controls show and send on the way to where the operator takes them: every text that
// the packet-size box shows, a thumb dragged with the mouse, and the keys of a clicked fader.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "tests/support/HandlerFixture.h"
#include "tests/support/ScrollBarClicks.h"
#include "window/UnitState.h"

namespace {

using testing_support::Handlers;
using testing_support::LevelReport;
using testing_support::Report;
using testing_support::SizeReport;
using toolkit::TEdit;
using toolkit::TScrollBar;

// One move of the packet-size bar and everything it must cause. Bar position p stands for a packet
// of p + 1 slots, and 23 is the lowest position the bar may rest at.
struct PacketCase {
  const char* name;
  int from, to;
  bool transmitting;
  // All the reports of the move, in order; edit1Shown does the same for the texts of the box.
  std::vector<Report> reports;
  std::vector<std::string> edit1Shown;
  int packetSize, barAfter;
};
void PrintTo(const PacketCase& param, std::ostream* out) {
  *out << param.name;
}

// Handlers already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add that base a second time.
class PacketSizeOutcome : public Handlers, public testing::WithParamInterface<PacketCase> {};

TEST_P(PacketSizeOutcome, MatchesTheTable) {
  const PacketCase& c = GetParam();
  // The starting position is set before the text observer is connected, so its text is not
  // recorded. The device's writes are compared whole, so the setup must leave none behind either.
  form->ScrollBar10->SetPosition(c.from);
  Transmit(c.transmitting);
  std::vector<std::string> shown;
  QObject::connect(static_cast<QLineEdit*>(form->Edit1->Widget()), &QLineEdit::textChanged,
                   [&shown](const QString& text) { shown.push_back(text.toStdString()); });

  form->ScrollBar10->SetPosition(c.to);

  EXPECT_EQ(device.Writes, c.reports);
  EXPECT_EQ(shown, c.edit1Shown);
  EXPECT_EQ(window::PacketSize, c.packetSize);
  EXPECT_EQ(form->Edit1->Text(), std::to_string(c.packetSize));
  EXPECT_EQ(form->ScrollBar10->Position(), c.barAfter);
}

// Below the minimum the table shows two steps. From 23 to 10, the box first shows 11 while the
// report already says 24; then the bar is put back to 23, which shows 24 and reports 24 again.
// Going from 24 to 23 lands exactly on the limit, so it gives one text and one report. Without
// transmission the texts are the same and nothing is sent.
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
  // The box is read inside the slot, at the moment of each change. The check against the level
  // below therefore holds only if the form has updated the box before this observer runs.
  QObject::connect(&fader, &QScrollBar::valueChanged, [&](int position) {
    positions.push_back(position);
    shownAtEachPosition.push_back(form->Edit7->Text());
  });

  testing_support::DragThumb(fader, -200);  // well past the top

  // Guards the test itself: a drag that jumped straight to the end would prove nothing about the
  // way there.
  ASSERT_GT(positions.size(), 10u);
  EXPECT_EQ(positions.back(), 0);
  std::vector<Report> expected;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(positions[i], positions[i - 1]);
    }
    // Reports count channels from 0 and the buffer from 1, so column 5 is 4 here and 5 in the
    // buffer. The level runs against the position: the top, 0, is 255.
    expected.push_back(LevelReport(4, 255 - positions[i]));
    EXPECT_EQ(shownAtEachPosition[i], std::to_string(255 - positions[i]));
  }
  EXPECT_EQ(device.Writes, expected);
  EXPECT_EQ(form->Edit7->Text(), "255");
  EXPECT_EQ(form->ChannelBuffer()[5], 255);
}

}  // namespace

namespace {

TEST_F(Handlers, AClickedFaderTakesTheFocusAndAnswersTheKeysAsItsMouseMoves) {
  ProcessEvents();  // the window's activation settles
  ASSERT_EQ(form->Widget()->focusWidget(), form->CheckBox1->Widget());
  QScrollBar& bar = *Column<TScrollBar>(3)->Bar();
  // One click on the upper arrow gives the bar the focus and moves it from 255 to 254, where the
  // key table starts.
  testing_support::ClickPart(bar, QStyle::SC_ScrollBarSubLine);
  ASSERT_TRUE(bar.hasFocus());
  ASSERT_EQ(bar.value(), 254);
  // Drops the report of that click, so that the comparison covers the keys alone.
  device.Writes.clear();

  // The rows depend on their order, each starting where the one before ended. Page keys move by
  // one like the arrows, and Up at 0 or Down at 255 changes nothing.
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
  // The click moves the bar from 0 to 1, so the first key, Right, reaches 2.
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
  // The last block is 31, and its first channel is 31 * 16 + 1 = 497.
  EXPECT_EQ(form->Edit19->Text(), "497");

  // Tab still passes the bars by.
  QTest::keyClick(form->Widget()->focusWidget(), Qt::Key_Tab);
  EXPECT_FALSE(qobject_cast<QScrollBar*>(form->Widget()->focusWidget()));
}

}  // namespace
