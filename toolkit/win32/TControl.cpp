#include "toolkit/TControl.h"

#include <utility>

#include "toolkit/TWinControl.h"
#include "toolkit/win32/Window.h"

namespace toolkit {

TControl::TControl(TWinControl* parent, std::string name, NativeWidget* widget,
                   TControlClass controlClass, bool windowed)
    : TComponent(std::move(name)), class_(controlClass), parent_(parent), widget_(widget) {
  // Its parent hands the control the notifications that the system sends there.
  SetWindowLongPtrW(widget_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (parent_ != nullptr) {
    SendMessageW(widget_, WM_SETFONT, SendMessageW(parent_->Widget(), WM_GETFONT, 0, 0), FALSE);
    parent_->Insert(this, windowed);
  }
}

TControl::~TControl() {
  if (parent_ != nullptr) parent_->Remove(this);
  // A parent's window takes its children's with it; theirs are gone already.
  if (IsWindow(widget_)) {
    SetWindowLongPtrW(widget_, GWLP_USERDATA, 0);
    DestroyWindow(widget_);
  }
}

namespace {

// The window's rectangle in its parent's client coordinates; a top-level window's client area.
RECT Bounds(HWND window, const TWinControl* parent) {
  RECT rect{};
  if (parent == nullptr) {
    GetClientRect(window, &rect);
    return rect;
  }
  GetWindowRect(window, &rect);
  MapWindowPoints(HWND_DESKTOP, parent->Widget(), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

int TControl::Left() const {
  return Bounds(widget_, parent_).left;
}
int TControl::Top() const {
  return Bounds(widget_, parent_).top;
}
int TControl::Width() const {
  const RECT rect = Bounds(widget_, parent_);
  return rect.right - rect.left;
}
int TControl::Height() const {
  const RECT rect = Bounds(widget_, parent_);
  return rect.bottom - rect.top;
}
void TControl::SetBounds(int left, int top, int width, int height) {
  MoveWindow(widget_, left, top, width, height, TRUE);
}

bool TControl::Enabled() const {
  // The window's own state; a disabled parent leaves it as it is.
  return (GetWindowLongW(widget_, GWL_STYLE) & WS_DISABLED) == 0;
}
void TControl::SetEnabled(bool enabled) {
  // Windows leaves the keyboard focus on a child of a window that it disables, and that child
  // still takes keys: the focus goes to the top-level window, where keys do nothing.
  if (!enabled) {
    const HWND focus = GetFocus();
    if (focus == widget_ || IsChild(widget_, focus)) SetFocus(GetAncestor(widget_, GA_ROOT));
  }
  EnableWindow(widget_, enabled ? TRUE : FALSE);
}

void TControl::SetAccessibleName(const std::string& name) {
  // A scroll bar shows no text of its own, so its window text can carry the name for assistive
  // technology. Labels, boxes and edits are read by the text they show.
  if (class_ == TControlClass::ScrollBar) SetWindowTextW(widget_, win32::Wide(name).c_str());
}

TFont TControl::Font() const {
  LOGFONTW font{};
  auto* handle = reinterpret_cast<HFONT>(SendMessageW(widget_, WM_GETFONT, 0, 0));
  if (handle == nullptr || GetObjectW(handle, sizeof font, &font) == 0) return {};
  return {win32::Narrow(font.lfFaceName), font.lfHeight < 0 ? -font.lfHeight : font.lfHeight,
          font.lfWeight >= FW_BOLD};
}

void TControl::SetFont(const TFont& font) {
  const LRESULT before = SendMessageW(widget_, WM_GETFONT, 0, 0);
  const auto after = reinterpret_cast<WPARAM>(win32::FontHandle(font));
  SendMessageW(widget_, WM_SETFONT, after, TRUE);
  auto* container = dynamic_cast<TWinControl*>(this);
  if (container == nullptr) return;
  for (std::size_t i = 0; i < container->ControlCount(); ++i) {
    TControl* child = container->Controls(i);
    if (SendMessageW(child->Widget(), WM_GETFONT, 0, 0) == before) child->SetFont(font);
  }
}

}  // namespace toolkit
