#include "toolkit/TBevel.h"

#include "toolkit/win32/Window.h"

namespace toolkit {

TBevel::TBevel(TWinControl& parent, std::string name)
    : TGraphicControl(parent, std::move(name),
                      win32::CreateControlWindow(L"STATIC", WS_CHILD | WS_VISIBLE, 0, &parent),
                      Class) {
  SetShape(shape_);
}

void TBevel::SetShape(TBevelShape shape) {
  shape_ = shape;
  // An etched line is the sunken separator of the system's own dialogs.
  const LONG style = GetWindowLongW(Widget(), GWL_STYLE) & ~SS_TYPEMASK;
  SetWindowLongW(Widget(), GWL_STYLE,
                 style | (shape == TBevelShape::bsTopLine ? SS_ETCHEDHORZ : SS_ETCHEDVERT));
  InvalidateRect(Widget(), nullptr, TRUE);
}

}  // namespace toolkit
