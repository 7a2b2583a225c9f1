/*
 * Shows a label through a system STATIC control. The caption is kept in the window itself and read
 * back from there, while the alignment is held in a field and in the window's style bits. Setting
 * the caption can also resize the window to fit it.
 */
#include "toolkit/TLabel.h"

#include "toolkit/win32/Window.h"

namespace toolkit {

namespace {

DWORD AlignmentStyle(TAlignment alignment) {
  switch (alignment) {
    case TAlignment::taCenter:
      return SS_CENTER;
    case TAlignment::taRightJustify:
      return SS_RIGHT;
    case TAlignment::taLeftJustify:
      break;
  }
  // A caption wider than its label is cut at the label's edge, not wrapped onto a hidden line.
  return SS_LEFTNOWORDWRAP;
}

}  // namespace

TLabel::TLabel(TWinControl& parent, std::string name)
    : TGraphicControl(
          parent, std::move(name),
          win32::CreateControlWindow(
              L"STATIC", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_LEFTNOWORDWRAP, 0, &parent),
          Class) {}

std::string TLabel::Caption() const {
  return win32::WindowText(Widget());
}

void TLabel::SetCaption(const std::string& caption) {
  const std::wstring text = win32::Wide(caption);
  SetWindowTextW(Widget(), text.c_str());
  if (!autoSize_) return;
  // A fresh device context holds a default font, so the label's own is selected before measuring;
  // otherwise the size would fit other glyphs.
  HDC context = GetDC(Widget());
  HGDIOBJ before =
      SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(Widget(), WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(context, before);
  ReleaseDC(Widget(), context);
  SetWindowPos(Widget(), nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  // The alignment is one value within SS_TYPEMASK, not separate flags, so the old one is cleared
  // first; SS_NOPREFIX lies outside the mask and stays.
  const LONG style = GetWindowLongW(Widget(), GWL_STYLE) & ~SS_TYPEMASK;
  SetWindowLongW(Widget(), GWL_STYLE, style | static_cast<LONG>(AlignmentStyle(alignment)));
  InvalidateRect(Widget(), nullptr, TRUE);
}

}  // namespace toolkit
