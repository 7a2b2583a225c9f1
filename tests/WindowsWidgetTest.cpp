// The widget layer on Win32, driven through the system's own controls: read back with the
// system's calls, moved with the messages that the system sends, clicked as the operator would.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/Design.h"
#include "tests/support/FormFixture.h"
#include "tests/support/win32/WindowsOf.h"
#include "toolkit/TApplication.h"
#include "window/UnitState.h"

namespace {

using testing_support::Bytes;
using testing_support::ClassOf;
using testing_support::Report;
using testing_support::TextOf;
using toolkit::TControl;

LONG Style(HWND window) {
  return GetWindowLongA(window, GWL_STYLE);
}

// The system's class and style bits that each kind of control must have.
struct Native {
  const char* windowClass;
  LONG style;
};
const std::map<std::string, Native> NativeOf = {
    {"TPanel", {"UsbTransmitterPanel", WS_BORDER}}, {"TLabel", {"Static", 0}},
    {"TBevel", {"Static", SS_ETCHEDFRAME}},         {"TScrollBar", {"ScrollBar", 0}},
    {"TCheckBox", {"Button", BS_AUTOCHECKBOX}},     {"TEdit", {"Edit", 0}},
};

class Widgets : public testing_support::RecorderFixture {
 protected:
  HWND Window(const TControl* control) const { return control->Widget(); }
  const TControl* Named(const std::string& name) {
    for (const auto& component : form->Components())
      if (component->Name() == name) return dynamic_cast<const TControl*>(component.get());
    return nullptr;
  }
  // The parent hears of a scroll as the system tells it: the request and the bar's window.
  void Scroll(const toolkit::TScrollBar* bar, int request, int position = 0) {
    const UINT message =
        bar->Kind() == toolkit::TScrollBarKind::sbVertical ? WM_VSCROLL : WM_HSCROLL;
    SendMessageA(Window(form->Panel1), message, MAKEWPARAM(request, position),
                 reinterpret_cast<LPARAM>(Window(bar)));
  }
};

TEST_F(Widgets, TheWindowAndEveryControlAreTheSystemsOwnAsDesigned) {
  RECT client{};
  GetClientRect(Window(form.get()), &client);
  EXPECT_EQ(client.right - client.left, 569);
  EXPECT_EQ(client.bottom - client.top, 216);
  EXPECT_EQ(TextOf(Window(form.get())), "USB transmitter");

  for (const testing_support::Row& row : testing_support::DesignedComponents()) {
    SCOPED_TRACE(row.name);
    const TControl* control = Named(row.name);
    ASSERT_NE(control, nullptr);
    HWND window = Window(control);
    const std::string kind = row.kind;
    const Native& native = NativeOf.at(kind);
    EXPECT_EQ(ClassOf(window), native.windowClass);
    if (kind == "TBevel") {
      EXPECT_EQ(Style(window) & SS_TYPEMASK, SS_ETCHEDFRAME);  // a line as its bounds lie
    } else {
      EXPECT_EQ(Style(window) & native.style, native.style);
    }

    // Where the system has it, in its parent's client area.
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, row.left);
    EXPECT_EQ(rect.top, row.top);
    EXPECT_EQ(rect.right - rect.left, row.width);
    EXPECT_EQ(rect.bottom - rect.top, row.height);
    EXPECT_EQ(IsWindowEnabled(window) != FALSE, row.enabled);
    if (kind != "TScrollBar" && kind != "TPanel") {
      EXPECT_EQ(TextOf(window), row.text);
    }
    if (kind == "TScrollBar") {
      int min = -1;
      int max = -1;
      GetScrollRange(window, SB_CTL, &min, &max);
      EXPECT_EQ(min, row.min);
      EXPECT_EQ(max, row.max);
      EXPECT_EQ(GetScrollPos(window, SB_CTL), row.position);
      EXPECT_EQ(Style(window) & SBS_VERT, row.tag > 0 ? SBS_VERT : 0);
      EXPECT_EQ(Style(window) & WS_TABSTOP, 0);  // never a tab stop
    }
    if (kind == "TEdit") {
      EXPECT_NE(Style(window) & ES_READONLY, 0);
    }
  }
  EXPECT_EQ(SendMessageA(Window(form->CheckBox1), BM_GETCHECK, 0, 0), BST_CHECKED);
}

// One scroll request: where the fader starts, what the system asks, and where it ends.
struct ScrollCase {
  const char* name;
  int start;
  int request;
  int thumb;  // for SB_THUMBTRACK and SB_THUMBPOSITION
  int end;
};

class FaderScroll : public Widgets, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(FaderScroll, MovesWithinTheRangeAndRaisesAChangeOnlyWhenItMoves) {
  const ScrollCase& c = GetParam();
  toolkit::TScrollBar* fader = form->ScrollBar2;  // column 1: channel 1
  fader->SetPosition(c.start);
  device.Writes.clear();
  Scroll(fader, c.request, c.thumb);
  EXPECT_EQ(fader->Position(), c.end);
  EXPECT_EQ(GetScrollPos(Window(fader), SB_CTL), c.end);  // the thumb is drawn there
  const int level = 255 - c.end;
  if (c.end == c.start) {
    EXPECT_TRUE(device.Writes.empty());
  } else {
    EXPECT_EQ(device.Writes, std::vector<Report>{Bytes({0x00, 0x08, 0x00, level})});
  }
  EXPECT_EQ(form->Edit3->Text(), std::to_string(255 - fader->Position()));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FaderScroll,
    ::testing::Values(ScrollCase{"LineUp", 255, SB_LINEUP, 0, 254},
                      ScrollCase{"LineDown", 100, SB_LINEDOWN, 0, 101},
                      ScrollCase{"LineDownAtTheBottom", 255, SB_LINEDOWN, 0, 255},
                      ScrollCase{"LineUpAtTheTop", 0, SB_LINEUP, 0, 0},
                      ScrollCase{"PageUp", 10, SB_PAGEUP, 0, 9},
                      ScrollCase{"PageDown", 10, SB_PAGEDOWN, 0, 11},
                      ScrollCase{"ThumbTrack", 255, SB_THUMBTRACK, 128, 128},
                      ScrollCase{"ThumbPosition", 255, SB_THUMBPOSITION, 3, 3},
                      ScrollCase{"ThumbTrackToWhereItIs", 40, SB_THUMBTRACK, 40, 40},
                      ScrollCase{"Top", 200, SB_TOP, 0, 0},
                      ScrollCase{"Bottom", 1, SB_BOTTOM, 0, 255},
                      ScrollCase{"EndScroll", 77, SB_ENDSCROLL, 0, 77}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Widgets, TheHorizontalBarsTakeTheirMessagesAsTheFadersDo) {
  Scroll(form->ScrollBar1, SB_LINEDOWN);  // SB_LINERIGHT
  EXPECT_EQ(form->ScrollBar1->Position(), 1);
  EXPECT_EQ(form->Edit19->Text(), "17");
  EXPECT_EQ(form->Label3->Caption(), "17");
  Scroll(form->ScrollBar1, SB_BOTTOM);
  EXPECT_EQ(form->Edit2->Text(), "512");

  device.Writes.clear();
  Scroll(form->ScrollBar10, SB_THUMBTRACK, 511);
  EXPECT_EQ(form->Edit1->Text(), "512");
  EXPECT_EQ(device.Writes.front(), Bytes({0x00, 0x11, 0xFF, 0x00}));
}

TEST_F(Widgets, ASetPositionFromCodeRaisesTheChangeBeforeItReturns) {
  form->ScrollBar2->SetPosition(0);
  EXPECT_EQ(form->Edit3->Text(), "255");  // the handler ran inside the call
  EXPECT_EQ(device.Writes.back(), Bytes({0x00, 0x08, 0x00, 0xFF}));
}

TEST_F(Widgets, AClickedFaderTakesTheFocusAndAnswersTheKeys) {
  HWND fader = Window(form->ScrollBar4);  // column 3
  ASSERT_EQ(GetFocus(), Window(form->CheckBox1));
  // A click on the upper arrow: the bar tracks the button until it is released.
  PostMessageW(fader, WM_LBUTTONUP, 0, MAKELPARAM(8, 8));
  SendMessageW(fader, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8));
  ProcessEvents();
  EXPECT_EQ(GetFocus(), fader);
  EXPECT_EQ(form->ScrollBar4->Position(), 254);
  const struct {
    WPARAM key;
    int position;
  } keys[] = {{VK_UP, 253}, {VK_DOWN, 254}, {VK_PRIOR, 253}, {VK_NEXT, 254},
              {VK_HOME, 0}, {VK_UP, 0},     {VK_END, 255},   {VK_DOWN, 255}};
  for (const auto& [key, position] : keys) {
    SendMessageW(fader, WM_KEYDOWN, key, 1);
    SendMessageW(fader, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
    EXPECT_EQ(form->ScrollBar4->Position(), position) << "key " << key;
  }
  EXPECT_EQ(form->Edit5->Text(), "0");
}

TEST_F(Widgets, AClickOnTheTransmitBoxTogglesItAndRunsItsHandler) {
  device.Writes.clear();
  SendMessageA(Window(form->CheckBox1), BM_CLICK, 0, 0);
  EXPECT_FALSE(form->CheckBox1->Checked());
  EXPECT_EQ(device.Writes, std::vector<Report>{testing_support::Disable});
  SendMessageA(Window(form->CheckBox1), BM_CLICK, 0, 0);
  EXPECT_TRUE(form->CheckBox1->Checked());
  EXPECT_EQ(device.Writes, (std::vector<Report>{testing_support::Disable, testing_support::Enable,
                                                testing_support::Size24}));
}

TEST_F(Widgets, TheFirstActivationRunsOnceFromTheSystemsActivation) {
  // Shown by the fixture: the system activated the window, and the handler ran.
  EXPECT_EQ(GetActiveWindow(), Window(form.get()));
  EXPECT_EQ(window::PacketSize, 24);
  window::PacketSize = 300;
  // Another window takes the activation, then the window gets it back.
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50,
                               nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(other);
  ASSERT_EQ(GetActiveWindow(), other);
  SetActiveWindow(Window(form.get()));
  ASSERT_EQ(GetActiveWindow(), Window(form.get()));
  DestroyWindow(other);
  // Minimised and restored.
  ShowWindow(Window(form.get()), SW_MINIMIZE);
  ShowWindow(Window(form.get()), SW_RESTORE);
  ProcessEvents();
  EXPECT_EQ(window::PacketSize, 300);
}

// Alt+Tab away and back: the control that the operator used last has the focus again, so that
// Space does not toggle Transmit.
TEST_F(Widgets, TheFocusComesBackToTheControlUsedLast) {
  const HWND fader = Window(form->ScrollBar4);
  SetFocus(fader);
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50,
                               nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(other);
  ASSERT_EQ(GetActiveWindow(), other);
  ASSERT_NE(GetFocus(), fader);
  SetActiveWindow(Window(form.get()));
  ASSERT_EQ(GetActiveWindow(), Window(form.get()));
  EXPECT_EQ(GetFocus(), fader);
  // Again from another control.
  SetFocus(Window(form->ScrollBar2));
  SetActiveWindow(other);
  SetActiveWindow(Window(form.get()));
  EXPECT_EQ(GetFocus(), Window(form->ScrollBar2));
  DestroyWindow(other);
}

// As after "Device is not found!": the box hands the focus back to the Transmit box, then the
// panel is disabled. No key may then reach a control on it.
TEST_F(Widgets, ADisabledPanelTakesTheKeyboardFromEveryControlOnIt) {
  const auto press = [](WPARAM key) {
    SendMessageW(GetFocus(), WM_KEYDOWN, key, 1);
    SendMessageW(GetFocus(), WM_KEYUP, key, 0xC0000001);
  };
  for (const TControl* control : {static_cast<const TControl*>(form->CheckBox1),
                                  static_cast<const TControl*>(form->ScrollBar2)}) {
    form->Panel1->SetEnabled(true);
    SetFocus(Window(control));
    ASSERT_EQ(GetFocus(), Window(control));
    device.Writes.clear();
    form->Panel1->SetEnabled(false);
    EXPECT_EQ(GetFocus(), Window(form.get())) << control->Name();
    press(VK_SPACE);
    press(VK_HOME);
    EXPECT_TRUE(form->CheckBox1->Checked());
    EXPECT_EQ(form->ScrollBar2->Position(), 255);
    EXPECT_TRUE(device.Writes.empty()) << control->Name();
  }
}

// Whether a control shows `colour` anywhere on its client area.
bool Shows(const TControl* control, COLORREF colour) {
  RECT bounds{};
  GetClientRect(control->Widget(), &bounds);
  HDC screen = GetDC(control->Widget());
  bool shown = false;
  for (int x = 0; x < bounds.right && !shown; ++x) {
    for (int y = 0; y < bounds.bottom && !shown; ++y)
      shown = GetPixel(screen, x, y) == colour;
  }
  ReleaseDC(control->Widget(), screen);
  return shown;
}

// The separators are drawn: each shows the system's shadow colour somewhere on its line.
TEST_F(Widgets, TheSeparatorsAreDrawn) {
  UpdateWindow(Window(form.get()));
  for (const TControl* bevel : {Named("Bevel1"), Named("Bevel2"), Named("Bevel3")})
    EXPECT_TRUE(Shows(bevel, GetSysColor(COLOR_3DSHADOW))) << bevel->Name();
}

// The disabled boxes that show numbers draw them in the text colour, as legible as when enabled,
// not embossed in grey.
TEST_F(Widgets, TheNumberBoxesShowTheirNumbersInTheTextColour) {
  UpdateWindow(Window(form.get()));
  for (const TControl* box : {Named("Edit1"), Named("Edit19"), Named("Edit2"), Named("Edit3")}) {
    EXPECT_FALSE(box->Enabled()) << box->Name();
    EXPECT_TRUE(Shows(box, GetSysColor(COLOR_WINDOWTEXT))) << box->Name();
    EXPECT_FALSE(Shows(box, GetSysColor(COLOR_GRAYTEXT))) << box->Name();
  }
}

TEST_F(Widgets, TheKeyboardFocusStartsOnTheTransmitBox) {
  EXPECT_EQ(GetFocus(), Window(form->CheckBox1));
}

TEST_F(Widgets, TheWindowIsCentredOnTheDesktop) {
  RECT frame{};
  GetWindowRect(Window(form.get()), &frame);
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXVIRTUALSCREEN) - (frame.right - frame.left)) / 2);
  EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYVIRTUALSCREEN) - (frame.bottom - frame.top)) / 2);
}

TEST_F(Widgets, TheBoxesAreTheSystemsMessageBoxCaptionedWithTheTitle) {
  toolkit::Application->MessageBox("Device is not found!");
  toolkit::Application->ShowException("Cannot write");
  ASSERT_EQ(boxes.Shown.size(), 2u);
  for (const auto& box : boxes.Shown) {
    EXPECT_EQ(box.Title, "USB transmitter");
    EXPECT_EQ(box.Buttons, 1);
    EXPECT_EQ(box.ButtonText, "OK");
  }
  EXPECT_EQ(boxes.Shown[0].Text, "Device is not found!");
  EXPECT_EQ(boxes.Shown[0].Icon, testing_support::BoxIcon::None);
  EXPECT_EQ(boxes.Shown[1].Text, "Cannot write.");
  EXPECT_EQ(boxes.Shown[1].Icon, testing_support::BoxIcon::Error);
}

}  // namespace
