/*
 * Tests the main window without device services: its designed layout, its one-time activation, its
 * message and error boxes, and its answer to mouse input. The fixture creates or shows the form,
 * records each box that opens and dismisses it, so a call that blocks on a box can return inside a
 * test. Simulated clicks go through the real Qt scroll bars to the form's handlers, and the
 * results are read from the controls and from the packet size and current block that the handlers
 * share.
 */
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QTest>
#include <map>

#include "tests/support/Design.h"
#include "tests/support/FormFixture.h"
#include "tests/support/ScrollBarClicks.h"
#include "toolkit/TApplication.h"
#include "window/UnitState.h"

namespace {

using namespace toolkit;
using testing_support::BoxIcon;
using testing_support::ClickPart;

using testing_support::DesignedComponents;
using testing_support::Row;

// Names the control's class for comparison with the design table; a null pointer or a class
// outside these six gives "other".
std::string KindOf(const TComponent* c) {
  if (dynamic_cast<const TPanel*>(c)) return "TPanel";
  if (dynamic_cast<const TLabel*>(c)) return "TLabel";
  if (dynamic_cast<const TBevel*>(c)) return "TBevel";
  if (dynamic_cast<const TScrollBar*>(c)) return "TScrollBar";
  if (dynamic_cast<const TCheckBox*>(c)) return "TCheckBox";
  if (dynamic_cast<const TEdit*>(c)) return "TEdit";
  return "other";
}

// Panels, bevels and scroll bars have no text here and give an empty string, which their design
// rows must match.
std::string TextOf(const TComponent* c) {
  if (auto* label = dynamic_cast<const TLabel*>(c)) return label->Caption();
  if (auto* box = dynamic_cast<const TCheckBox*>(c)) return box->Caption();
  if (auto* edit = dynamic_cast<const TEdit*>(c)) return edit->Text();
  return "";
}

// No device services: the window alone, with no device check.
class MainWindow : public testing_support::FormFixture {
 protected:
  // Set in the constructor, so that it already holds when a test body creates the form.
  MainWindow() { world.ServicesAvailable = false; }
};

TEST_F(MainWindow, HasEveryComponentAsDesigned) {
  TForm1& window = CreateForm();
  std::map<std::string, const TComponent*> byName;
  for (const auto& component : window.Components())
    byName[component->Name()] = component.get();
  // Names are the map's keys, so a missing component and a duplicated name both make the count
  // fall short. The 63 are the panel and the 62 controls on it.
  ASSERT_EQ(byName.size(), 63u);  // and the HID controller, which is no control
  ASSERT_NE(window.JvHidDeviceController, nullptr);

  for (const Row& row : DesignedComponents()) {
    SCOPED_TRACE(row.name);
    // Has to come before the lookup by operator[], which would add a null entry for an unknown
    // name.
    ASSERT_EQ(byName.count(row.name), 1u);
    const auto* control = dynamic_cast<const TControl*>(byName[row.name]);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(KindOf(control), row.kind);
    EXPECT_EQ(control->Tag, row.tag);
    EXPECT_EQ(control->Left(), row.left);
    EXPECT_EQ(control->Top(), row.top);
    EXPECT_EQ(control->Width(), row.width);
    EXPECT_EQ(control->Height(), row.height);
    EXPECT_EQ(TextOf(control), row.text);
    EXPECT_EQ(control->Enabled(), row.enabled);
    if (auto* bar = dynamic_cast<const TScrollBar*>(control)) {
      EXPECT_EQ(bar->Min(), row.min);
      EXPECT_EQ(bar->Max(), row.max);
      EXPECT_EQ(bar->Position(), row.position);
      EXPECT_EQ(bar->SmallChange(), 1);
      EXPECT_EQ(bar->LargeChange(), 1);
      // A tag above 0 marks the controls that belong to a column, so the faders are vertical, and
      // the block and packet size bars, with tag 0, are horizontal.
      EXPECT_EQ(bar->Kind(),
                row.tag > 0 ? TScrollBarKind::sbVertical : TScrollBarKind::sbHorizontal);
      EXPECT_EQ(bar->Bar()->focusPolicy(), Qt::ClickFocus);  // never a tab stop
    }
    if (control != window.Panel1) {
      EXPECT_EQ(control->Parent(), window.Panel1);
    }
    if (auto* label = dynamic_cast<const TLabel*>(control)) {
      // Column labels keep a fixed width and centre their text, so a caption going from "1" to
      // "112" does not shift them; the other labels fit their width to the text.
      EXPECT_EQ(label->AutoSize(), row.tag == 0);
      if (row.tag > 0) {
        EXPECT_EQ(label->Alignment(), TAlignment::taCenter);
      }
    }
  }
  EXPECT_TRUE(window.CheckBox1->Checked());
  EXPECT_EQ(window.Caption(), "USB transmitter");
  EXPECT_EQ(window.ClientWidth(), 569);
  EXPECT_EQ(window.ClientHeight(), 216);
  EXPECT_EQ(window.Widget()->devicePixelRatioF(), 1.0);  // whatever the scale settings say
  EXPECT_EQ(window.Font().Height, 11);
  EXPECT_EQ(window.Label21->Font().Height, 16);
  EXPECT_TRUE(window.Label21->Font().Bold);
}

// Labels and bevels form the first group, 24 in all, and the 38 windowed controls follow. Within a
// group creation order counts, not the number in the name: the bevels stand between Label2 and
// Label3, and ScrollBar10 comes after CheckBox1.
TEST_F(MainWindow, PanelListsGraphicControlsFirstThenWindowedOnesInCreationOrder) {
  TForm1& window = CreateForm();
  std::vector<std::string> order;
  for (std::size_t i = 0; i < window.Panel1->ControlCount(); ++i) {
    order.push_back(window.Panel1->Controls(i)->Name());
  }
  std::vector<std::string> expected = {"Label1", "Label2", "Bevel1", "Bevel2",
                                       "Bevel3", "Label3", "Label4"};
  for (int i = 5; i <= 21; ++i)
    expected.push_back("Label" + std::to_string(i));
  for (int i = 1; i <= 9; ++i)
    expected.push_back("ScrollBar" + std::to_string(i));
  expected.insert(expected.end(), {"CheckBox1", "ScrollBar10", "Edit1", "Edit2"});
  for (int i = 11; i <= 18; ++i)
    expected.push_back("ScrollBar" + std::to_string(i));
  for (int i = 3; i <= 19; ++i)
    expected.push_back("Edit" + std::to_string(i));
  EXPECT_EQ(order, expected);
}

TEST_F(MainWindow, IsCentredOnTheDesktopAndFixedInSize) {
  TForm1& window = ShowForm();
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  // The lower bound of 0 keeps the window's top left corner on a desktop smaller than the form. On
  // one 1024 wide, the left edge is (1024 - 569) / 2 = 227.
  EXPECT_EQ(window.Widget()->x(), std::max(0, (desktop.width() - 569) / 2));
  EXPECT_EQ(window.Widget()->y(), std::max(0, (desktop.height() - 216) / 2));
  // Equal minimum and maximum sizes are what stop the user from resizing the window.
  EXPECT_EQ(window.Widget()->minimumSize(), window.Widget()->maximumSize());
}

// Counts the activations of a form while its normal start-up still runs.
class ActivationCount : public MainWindow {
 protected:
  // Must be called before the form is shown, or the first activation goes uncounted. The new
  // handler passes the call on to FormActivate, since the tests also check what that sets. It
  // holds references to the fixture and the form, so both must outlive its last call.
  TForm1& Counted(TForm1& window) {
    window.OnActivate = [this, &window](TObject* sender) {
      ++activations;
      window.FormActivate(sender);
    };
    return window;
  }
  int activations = 0;
};

TEST_F(ActivationCount, RunsOnceBeforeTheFirstQueuedCallAndNeverAgain) {
  TForm1& window = Counted(CreateForm());
  int activationsSeenByQueuedCall = -1;
  // Posted before Show, so it stands ahead of whatever Show posts. It must already see one
  // activation; -1 would mean that it never ran.
  QMetaObject::invokeMethod(
      qApp, [&] { activationsSeenByQueuedCall = activations; }, Qt::QueuedConnection);
  window.Show(TShowState::Normal);
  ProcessEvents();
  EXPECT_EQ(activationsSeenByQueuedCall, 1);
  EXPECT_EQ(window.Widget()->focusWidget(), window.CheckBox1->Widget());

  // Moves both bars off their starting values, so that a later activation that reset them would
  // show. The box, the minimising and the restoring below each give the window a fresh chance to
  // activate.
  window.ScrollBar10->SetPosition(99);
  window.ScrollBar1->SetPosition(6);
  Application->MessageBox("Device is not found!");
  ProcessEvents();
  window.Widget()->showMinimized();
  ProcessEvents();
  window.Widget()->showNormal();
  window.Widget()->activateWindow();
  ProcessEvents();

  EXPECT_EQ(activations, 1);
  EXPECT_EQ(window::PacketSize, 100);
  EXPECT_EQ(window::CurrentBlock, 6);
}

TEST_F(ActivationCount, AMinimisedStartActivatesWhenFirstRestored) {
  TForm1& window = Counted(CreateForm());
  window.Show(TShowState::Minimized);
  ProcessEvents();
  EXPECT_EQ(activations, 0);
  // The packet size stays 0 until the activation sets it from the bar, whose position 23 then
  // gives 24.
  EXPECT_EQ(window::PacketSize, 0);

  window.Widget()->showNormal();
  ProcessEvents();
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(window::PacketSize, 24);
  window.Widget()->showMinimized();
  window.Widget()->showNormal();
  ProcessEvents();
  EXPECT_EQ(activations, 1);
}

TEST_F(MainWindow, MessageBoxHasTheTitleNoIconAndOneOkButton) {
  ShowForm();
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    boxes.DismissKey = key;
    Application->MessageBox("Device is not found!");
  }
  // Runs while the box is open, when it is the active modal widget, and so covers closing the box
  // itself instead of pressing a key.
  boxes.WhileOpen = [] { QApplication::activeModalWidget()->close(); };
  Application->MessageBox("Device is not found!");

  ASSERT_EQ(boxes.Shown.size(), 3u);  // each way of dismissing it returned
  for (const auto& box : boxes.Shown) {
    EXPECT_EQ(box.Title, "USB transmitter");
    EXPECT_EQ(box.Text, "Device is not found!");
    EXPECT_EQ(box.Icon, BoxIcon::None);
    EXPECT_EQ(box.Buttons, 1);
    EXPECT_EQ(box.ButtonText, "OK");
    EXPECT_FALSE(box.ButtonHasIcon);
  }
}

// A digit at the end gets a full stop just as a letter does, as "Failed: 42" shows; a text that
// already ends in a full stop or an exclamation mark is left as it is.
TEST_F(MainWindow, ErrorBoxAddsAFullStopAfterALetterOnly) {
  EXPECT_EQ(ErrorBoxText("Range check error"), "Range check error.");
  EXPECT_EQ(ErrorBoxText("Integer overflow."), "Integer overflow.");
  EXPECT_EQ(ErrorBoxText("Failed: 42"), "Failed: 42.");
  EXPECT_EQ(ErrorBoxText("Failed!"), "Failed!");
}

TEST_F(MainWindow, AHandlerErrorIsShownAndTheWindowAnswersAfterwards) {
  TForm1& window = ShowForm();
  window.ScrollBar1->OnChange = [](TObject*) { throw device::ERangeError(); };
  // A real click makes the handler run inside Qt's event delivery, where the error has to be
  // caught and turned into a box.
  ClickPart(*window.ScrollBar1->Bar(), QStyle::SC_ScrollBarAddLine);
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Text, "Range check error.");
  EXPECT_EQ(boxes.Shown[0].Title, "USB transmitter");
  EXPECT_EQ(boxes.Shown[0].Icon, BoxIcon::Error);
  EXPECT_EQ(boxes.Shown[0].Buttons, 1);

  window.ScrollBar1->OnChange = [&window](TObject* sender) { window.ScrollBar1Change(sender); };
  ClickPart(*window.ScrollBar1->Bar(), QStyle::SC_ScrollBarAddLine);
  // The failed click had already moved the bar to 1, so this one reaches block 2, whose first
  // channel is 2 * 16 + 1 = 33.
  EXPECT_EQ(window::CurrentBlock, 2);
  EXPECT_EQ(window.Edit19->Text(), "33");
  EXPECT_EQ(boxes.Shown.size(), 1u);
}

TEST_F(MainWindow, AnErrorInANestedHandlerEndsTheOuterOneWithOneBox) {
  TForm1& window = ShowForm();
  window.ScrollBar2->SetPosition(100);  // channel 1 now differs from channel 17
  window.ScrollBar2->OnChange = [](TObject*) { throw device::ERangeError(); };
  // Paging to block 1 has to move the first fader from 100 to 255, the position of channel 17's
  // level 0. That move calls the throwing handler from within the block bar's handler, and the
  // error leaves both. With equal levels the fader would not move and nothing would be thrown.
  ClickPart(*window.ScrollBar1->Bar(), QStyle::SC_ScrollBarAddLine);

  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Range check error."});
  EXPECT_EQ(window.Edit19->Text(), "17");  // done before the fader pass
  EXPECT_EQ(window.Edit3->Text(), "155");  // the value-box pass never ran
}

TEST_F(MainWindow, AnErrorWhileABoxIsOpenWaitsForItToClose) {
  ShowForm();
  std::size_t boxesWhileOpen = 0;
  boxes.WhileOpen = [&] {
    // Reports an error from inside an open box. Only the first box may be counted at this point;
    // the error's own box has to follow once that one closes.
    Application->ShowException("Range check error");
    boxesWhileOpen = boxes.Shown.size();
  };
  Application->MessageBox("Device is not found!");

  EXPECT_EQ(boxesWhileOpen, 1u);
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{"Device is not found!", "Range check error."}));
}

TEST_F(MainWindow, ArrowsAndTroughStepByOneWithinTheRange) {
  TForm1& window = ShowForm();
  QScrollBar& fader = *window.ScrollBar2->Bar();
  int changes = 0;
  window.ScrollBar2->OnChange = [&](TObject* sender) {
    ++changes;
    window.ScrollBar2Change(sender);
  };
  // The fader rests at 255, its maximum, so this click changes nothing and must not call OnChange.
  // The three clicks after it each move by one, the trough included, because the large change is
  // also 1.
  ClickPart(fader, QStyle::SC_ScrollBarAddLine);  // lower arrow at the bottom
  EXPECT_EQ(changes, 0);
  ClickPart(fader, QStyle::SC_ScrollBarSubLine);
  EXPECT_EQ(fader.value(), 254);
  EXPECT_EQ(window.Edit3->Text(), "1");
  ClickPart(fader, QStyle::SC_ScrollBarSubPage);
  EXPECT_EQ(fader.value(), 253);
  ClickPart(fader, QStyle::SC_ScrollBarAddPage);
  EXPECT_EQ(fader.value(), 254);
  EXPECT_EQ(changes, 3);

  QScrollBar& block = *window.ScrollBar1->Bar();
  ClickPart(block, QStyle::SC_ScrollBarSubLine);
  EXPECT_EQ(block.value(), 0);
  // Positions set by code are clamped to the bar's range: 40 becomes 31, the last of the 32
  // blocks, 600 becomes 511, and -5 becomes 0.
  window.ScrollBar1->SetPosition(40);
  EXPECT_EQ(block.value(), 31);
  window.ScrollBar10->SetPosition(600);
  EXPECT_EQ(window.ScrollBar10->Position(), 511);
  window.ScrollBar2->SetPosition(-5);
  EXPECT_EQ(fader.value(), 0);
}

TEST_F(MainWindow, ADisabledPanelTakesNoInputAndGivesBackEachControlsOwnState) {
  TForm1& window = ShowForm();
  window.ScrollBar1->SetPosition(1);  // columns 9..16 now disabled by the packet size
  // Disabling the parent must block the clicks below without overwriting each control's own
  // enabled state, which has to return afterwards.
  window.Panel1->SetEnabled(false);
  ClickPart(*window.ScrollBar2->Bar(), QStyle::SC_ScrollBarSubLine);
  ClickPart(*window.ScrollBar1->Bar(), QStyle::SC_ScrollBarAddLine);
  ClickPart(*window.ScrollBar10->Bar(), QStyle::SC_ScrollBarAddLine);
  auto* box = static_cast<QCheckBox*>(window.CheckBox1->Widget());
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
  EXPECT_EQ(window.ScrollBar2->Position(), 255);
  EXPECT_EQ(window.ScrollBar1->Position(), 1);
  EXPECT_EQ(window.ScrollBar10->Position(), 23);
  EXPECT_TRUE(window.CheckBox1->Checked());
  EXPECT_TRUE(window.ScrollBar2->Widget()->isVisible());

  window.Panel1->SetEnabled(true);
  EXPECT_TRUE(window.ScrollBar2->Widget()->isEnabled());    // column 1, channel 17
  // The packet size is 24, so channel 25 lies outside it and its fader stays disabled when the
  // panel comes back.
  EXPECT_FALSE(window.ScrollBar18->Widget()->isEnabled());  // column 9, channel 25
  // The same click as before now works, which shows that the disabled panel, not a missed target,
  // stopped the first one.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
  EXPECT_FALSE(window.CheckBox1->Checked());
}

TEST_F(MainWindow, ABarHeldWhenAModalBoxOpensDoesNotRunOn) {
  TForm1& window = ShowForm();
  QScrollBar& bar = *window.ScrollBar10->Bar();
  // Pressed and never released, so the bar goes on repeating its step by a timer, as under a held
  // mouse button.
  QTest::mousePress(&bar, Qt::LeftButton, {},
                    testing_support::CentreOf(bar, QStyle::SC_ScrollBarAddLine));
  ASSERT_EQ(bar.value(), 24);
  // Proves that the repeat timer is really running; without this, finding no timer after the box
  // would mean nothing.
  ASSERT_FALSE(QAbstractEventDispatcher::instance()->registeredTimers(&bar).isEmpty());

  Application->MessageBox("Device is not found!");
  ProcessEvents();

  EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(&bar).isEmpty());
  // Still the one step from 23 made by the press: the bar did not move on while the box was open
  // or after it closed.
  EXPECT_EQ(bar.value(), 24);
  EXPECT_TRUE(window.ScrollBar10->Enabled());
}

}  // namespace
