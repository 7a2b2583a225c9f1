#include "toolkit/TScrollBar.h"

#include <algorithm>
#include <utility>

#include "toolkit/TApplication.h"
#include "toolkit/win32/Window.h"

namespace toolkit {

namespace {

std::pair<int, int> Range(HWND bar) {
  int min = 0;
  int max = 0;
  GetScrollRange(bar, SB_CTL, &min, &max);
  return {min, max};
}

// Sets the range and brings the position into it; true when that moved the position.
bool SetRange(HWND bar, int min, int max) {
  const int before = GetScrollPos(bar, SB_CTL);
  SetScrollRange(bar, SB_CTL, min, max, TRUE);
  const int position = std::clamp(before, min, max);
  SetScrollPos(bar, SB_CTL, position, TRUE);
  return position != before;
}

// The system's scroll bar takes the focus on a click only when it is a tab stop; this one is not,
// and still takes it, so that the keys then move it.
WNDPROC systemProcedure = nullptr;

LRESULT CALLBACK FocusOnClick(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN && GetFocus() != bar) SetFocus(bar);
  return CallWindowProcW(systemProcedure, bar, message, wParam, lParam);
}

}  // namespace

TScrollBar::TScrollBar(TWinControl& parent, std::string name, TScrollBarKind kind)
    // Not a tab stop; a click gives it the focus, and then the keys move it: the arrows by the
    // small step, Page Up and Page Down by the large one, Home and End to the ends.
    : TWinControl(
          &parent, std::move(name),
          win32::CreateControlWindow(
              L"SCROLLBAR",
              WS_CHILD | WS_VISIBLE | (kind == TScrollBarKind::sbVertical ? SBS_VERT : SBS_HORZ), 0,
              &parent),
          Class),
      kind_(kind) {
  SetScrollRange(Widget(), SB_CTL, 0, 100, FALSE);  // as a new bar of the original toolkit
  systemProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(Widget(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FocusOnClick)));
}

int TScrollBar::Min() const {
  return Range(Widget()).first;
}
void TScrollBar::SetMin(int min) {
  if (SetRange(Widget(), min, std::max(min, Max()))) Change();
}
int TScrollBar::Max() const {
  return Range(Widget()).second;
}
void TScrollBar::SetMax(int max) {
  if (SetRange(Widget(), std::min(Min(), max), max)) Change();
}
int TScrollBar::SmallChange() const {
  return smallChange_;
}
void TScrollBar::SetSmallChange(int step) {
  smallChange_ = step;
}
int TScrollBar::LargeChange() const {
  return largeChange_;
}
void TScrollBar::SetLargeChange(int step) {
  largeChange_ = step;
}
int TScrollBar::Position() const {
  return GetScrollPos(Widget(), SB_CTL);
}

void TScrollBar::SetPosition(int position) {
  // The system's bar moves its thumb only when told to, and tells nobody when it does.
  position = std::clamp(position, Min(), Max());
  if (position == Position()) return;
  SetScrollPos(Widget(), SB_CTL, position, TRUE);
  Change();
}

void TScrollBar::Change() {
  if (OnChange) OnChange(this);
}

namespace win32 {

// What the operator asked of the bar, as its parent hears it: the arrows move it by SmallChange,
// the trough by LargeChange, the thumb to where it is dragged, and Home and End to the ends.
void Scrolled(TScrollBar& bar, WPARAM request) {
  int target = bar.Position();
  switch (LOWORD(request)) {
    case SB_LINEUP:
      target -= bar.SmallChange();
      break;
    case SB_LINEDOWN:
      target += bar.SmallChange();
      break;
    case SB_PAGEUP:
      target -= bar.LargeChange();
      break;
    case SB_PAGEDOWN:
      target += bar.LargeChange();
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      // The message carries the thumb's position in 16 bits, enough for every range here.
      target = HIWORD(request);
      break;
    case SB_TOP:
      target = bar.Min();
      break;
    case SB_BOTTOM:
      target = bar.Max();
      break;
    default:  // SB_ENDSCROLL
      return;
  }
  Application->HandleEvent([&bar, target] { bar.SetPosition(target); });
}

}  // namespace win32

}  // namespace toolkit
