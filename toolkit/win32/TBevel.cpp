#include "toolkit/TBevel.h"

#include "toolkit/win32/Window.h"

namespace toolkit {

// An etched frame two pixels thick is the sunken separator of the system's own dialogs, lying or
// standing as the bevel's bounds lie. The style is given at creation: a static control does not
// take a new frame style afterwards.
TBevel::TBevel(TWinControl& parent, std::string name)
    : TGraphicControl(
          parent, std::move(name),
          win32::CreateControlWindow(L"STATIC", WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME, 0, &parent),
          Class) {}

void TBevel::SetShape(TBevelShape shape) {
  shape_ = shape;
}

}  // namespace toolkit
