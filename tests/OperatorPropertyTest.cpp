/*
 * Plays 3000 random operator actions on the form and compares it with a small model after each
 * one. Operate performs a mouse action on a bar and returns the positions it passed through; the
 * test feeds these to the model, which works out the state and the reports they call for. The
 * reports of the model and of the device pile up over the whole run and must stay equal in content
 * and order. ExpectAgreement then compares the state, the controls and the channel buffer. The
 * loop ends at the first action that fails.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <array>
#include <optional>
#include <random>

#include "tests/support/FormFixture.h"
#include "tests/support/RecordingDevice.h"
#include "tests/support/ScrollBarClicks.h"
#include "window/UnitState.h"

namespace {

using testing_support::Bytes;
using testing_support::Report;
using toolkit::TEdit;
using toolkit::TLabel;
using toolkit::TScrollBar;

// What the operator's actions must lead to, written from the rules alone.
struct Model {
  // Indexed by channel, 1 to 512; entry 0 stays unused.
  std::array<int, 513> levels{};
  int block = 0;
  int packetBar = 23;
  bool transmit = true;
  // Set by each action except a block move. Until then the port's transmitting flag is not
  // compared, as nothing has yet brought it up to date.
  bool flagRefreshed = false;
  std::vector<Report> reports;

  int PacketSize() const { return packetBar + 1; }
  // The first 24 channels stay enabled whatever the size. At size 24, block 1 has columns 1 to 8
  // enabled (channels 17 to 24) and 9 to 16 disabled.
  bool Enabled(int channel) const { return channel <= PacketSize() || channel <= 24; }

  // Block 2, column 3 is channel 35; position 55 sets it to level 200 and reports index 34, as
  // reports count from 0. The level is stored even when nothing is transmitted.
  void Fader(int column, int position) {
    flagRefreshed = true;
    const int channel = block * 16 + column;
    levels[static_cast<std::size_t>(channel)] = 255 - position;
    if (transmit) reports.push_back(testing_support::LevelReport(channel - 1, 255 - position));
  }
  // Returns whether the hold will move the bar up to 23, a change of its own.
  bool PacketBar(int position) {
    flagRefreshed = true;
    packetBar = position;
    const bool held = position < 23;
    // Position 10 would be size 11, but the report is raised to 24. The hold then puts the bar at
    // 23 and reports 24 a second time.
    if (transmit) reports.push_back(SizeReport(std::max(24, position + 1)));
    if (held) {
      packetBar = 23;
      if (transmit) reports.push_back(SizeReport(24));
    }
    return held;
  }
  // The switch itself is reported in both directions, whatever the transmit state. Switching on
  // also sends the packet size, after the switch report.
  void Toggle() {
    flagRefreshed = true;
    transmit = !transmit;
    reports.push_back(transmit ? Bytes({0, 0x04, 0, 0}) : Bytes({0, 0x02, 0, 0}));
    if (transmit) reports.push_back(SizeReport(PacketSize()));
  }
  static Report SizeReport(int size) { return testing_support::SizeReport(size); }
};

class OperatorActions : public testing_support::RecorderFixture {
 protected:
  // Finds the faders by Tag, which is their column from 1 to 16, so the test can pick one by
  // number.
  OperatorActions() {
    for (std::size_t i = 0; i < form->Panel1->ControlCount(); ++i) {
      auto* bar = dynamic_cast<TScrollBar*>(form->Panel1->Controls(i));
      if (bar != nullptr && bar->Tag > 0) faders[static_cast<std::size_t>(bar->Tag)] = bar;
    }
  }

  // Acts on a bar as the operator would and returns the positions it took on the way. A click
  // moves an enabled bar by one toward it, within the range, which `stepTo` tells.
  std::vector<int> Operate(TScrollBar& bar, std::mt19937& random,
                           std::optional<int>* stepTo = nullptr) {
    QScrollBar& qbar = *bar.Bar();
    std::vector<int> taken;
    // The observer writes to a local vector, so it has to be disconnected before this method
    // returns.
    const auto connection = QObject::connect(&qbar, &QScrollBar::valueChanged,
                                             [&taken](int position) { taken.push_back(position); });
    // 4 drags the thumb. Otherwise even numbers go toward the maximum and odd ones toward the
    // minimum, with 0 and 1 on an arrow and 2 and 3 in the trough.
    const int action = std::uniform_int_distribution<int>(0, 4)(random);
    if (action == 4) {
      // Bars with a Tag are the faders and get short drags; the block and packet-size bars get
      // longer ones. A drag leaves stepTo empty, since its path is not predicted.
      const int reach = bar.Tag > 0 ? 40 : 150;
      testing_support::DragThumb(qbar, std::uniform_int_distribution<int>(-reach, reach)(random));
    } else {
      const bool towardMax = action % 2 == 0;
      // Worked out before the click changes the value. At an end of the range the target equals
      // the present value, which means no move is expected.
      if (stepTo != nullptr) {
        *stepTo = std::clamp(qbar.value() + (towardMax ? 1 : -1), qbar.minimum(), qbar.maximum());
      }
      const QStyle::SubControl troughPart =
          towardMax ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage;
      // A trough too narrow to hit beside the thumb is clicked on its arrow instead.
      const QRect troughRect = testing_support::RectOf(qbar, troughPart);
      const bool trough = action >= 2 && std::min(troughRect.width(), troughRect.height()) >= 4;
      testing_support::ClickPart(qbar, trough      ? troughPart
                                       : towardMax ? QStyle::SC_ScrollBarAddLine
                                                   : QStyle::SC_ScrollBarSubLine);
    }
    QObject::disconnect(connection);
    return taken;
  }

  void ExpectAgreement(const Model& model) {
    EXPECT_EQ(window::CurrentBlock, model.block);
    EXPECT_EQ(form->ScrollBar1->Position(), model.block);
    EXPECT_EQ(form->Edit19->Text(), std::to_string(model.block * 16 + 1));
    EXPECT_EQ(form->Edit2->Text(), std::to_string(model.block * 16 + 16));
    EXPECT_EQ(window::PacketSize, model.PacketSize());
    EXPECT_EQ(form->ScrollBar10->Position(), model.packetBar);
    EXPECT_EQ(form->Edit1->Text(), std::to_string(model.PacketSize()));
    EXPECT_TRUE(window::FaderEventsEnabled);
    // The port's flag counts once an action has refreshed it.
    if (model.flagRefreshed) {
      EXPECT_EQ(form->Port.Transmitting(), model.transmit);
    }
    for (std::size_t i = 0; i < form->Panel1->ControlCount(); ++i) {
      toolkit::TControl* control = form->Panel1->Controls(i);
      const int channel = model.block * 16 + control->Tag;
      const int level = model.levels[static_cast<std::size_t>(channel)];
      // Tag 0 marks a control that belongs to no column.
      if (control->Tag == 0) continue;
      if (auto* label = dynamic_cast<TLabel*>(control)) {
        EXPECT_EQ(label->Caption(), std::to_string(channel));
      } else if (auto* fader = dynamic_cast<TScrollBar*>(control)) {
        EXPECT_EQ(fader->Position(), 255 - level) << "channel " << channel;
        EXPECT_EQ(fader->Enabled(), model.Enabled(channel)) << "channel " << channel;
      } else if (auto* value = dynamic_cast<TEdit*>(control)) {
        EXPECT_EQ(value->Text(), std::to_string(level)) << "channel " << channel;
      }
    }
    // Covers the channels of the blocks not on show as well. ASSERT leaves this method at the
    // first difference, so one fault does not print hundreds of lines.
    for (int channel = 1; channel <= 512; ++channel) {
      ASSERT_EQ(form->ChannelBuffer()[static_cast<std::size_t>(channel)],
                model.levels[static_cast<std::size_t>(channel)])
          << "channel " << channel;
    }
  }

  std::array<TScrollBar*, 17> faders{};
};

TEST_F(OperatorActions, KeepStateAndControlsInAgreementAndSendWhatTheRulesSay) {
  // A fixed seed makes a failure repeatable, and the traces name the seed and the action. Adding
  // or reordering a random draw changes all the actions after it.
  constexpr unsigned seed = 20261213;
  constexpr int actions = 3000;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  Model model;
  auto* box = static_cast<QCheckBox*>(form->CheckBox1->Widget());

  for (int step = 0; step < actions; ++step) {
    SCOPED_TRACE("action " + std::to_string(step));
    // Of 20 values, 11 go to a fader, 4 to the block bar, 4 to the packet-size bar and 1 to the
    // Transmit box.
    const int kind = std::uniform_int_distribution<int>(0, 19)(random);
    if (kind < 11) {  // a fader
      const int column = std::uniform_int_distribution<int>(1, 16)(random);
      TScrollBar& fader = *faders[static_cast<std::size_t>(column)];
      const int before = fader.Position();
      // Asked before the action, together with the position, because both describe the fader as
      // the operator found it.
      const bool enabled = model.Enabled(model.block * 16 + column);
      std::optional<int> stepTo;
      const std::vector<int> taken = Operate(fader, random, &stepTo);
      if (!enabled) {
        ASSERT_TRUE(taken.empty()) << "a disabled fader moved";
      } else if (stepTo) {
        ASSERT_EQ(taken, *stepTo == before ? std::vector<int>{} : std::vector<int>{*stepTo});
      }
      int previous = before;
      for (const int position : taken) {
        ASSERT_NE(position, previous) << "a change without a new position";
        model.Fader(column, position);
        previous = position;
      }
    } else if (kind < 15) {  // the block bar
      std::optional<int> stepTo;
      const int before = form->ScrollBar1->Position();
      const std::vector<int> taken = Operate(*form->ScrollBar1, random, &stepTo);
      if (stepTo) {
        ASSERT_EQ(taken, *stepTo == before ? std::vector<int>{} : std::vector<int>{*stepTo});
      }
      // A block move adds no report to the model, so the comparison below also proves that none
      // was sent.
      for (const int position : taken)
        model.block = position;
    } else if (kind < 19) {  // the packet-size bar
      // The hold's nested change to 23 is seen before the change that caused it, whose
      // observers run after the handler has returned.
      const std::vector<int> taken = Operate(*form->ScrollBar10, random);
      for (std::size_t i = 0; i < taken.size(); ++i) {
        // A move from 23 to 10 is seen as 23, 10: the 23 is skipped, because the model makes that
        // change itself when given 10. A 23 reached by the drag is followed by no lower value and
        // counts as a move of its own, so 23, 23, 10 is one plain move and one held one.
        const bool nested = i + 1 < taken.size() && taken[i] == 23 && taken[i + 1] < 23;
        if (nested) ++i;
        ASSERT_EQ(model.PacketBar(taken[i]), nested) << "position " << taken[i];
      }
    } else {  // the Transmit box
      // Clicks near the left edge, halfway down, where the box draws its indicator.
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
      model.Toggle();
    }
    ASSERT_EQ(device.Writes, model.reports);
    ExpectAgreement(model);
    // The EXPECT checks in ExpectAgreement do not stop the test, and an ASSERT there leaves just
    // that method, so the loop has to look for failures itself.
    if (HasFailure()) break;
  }
  // Guards against a run that agrees merely because hardly anything was sent.
  EXPECT_GT(device.Writes.size(), 500u);
}

}  // namespace
