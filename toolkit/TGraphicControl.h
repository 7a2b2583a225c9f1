#pragma once

#include "toolkit/TControl.h"

namespace toolkit {

// A control that takes no focus and holds no other control: labels and bevels.
class TGraphicControl : public TControl {
 protected:
  TGraphicControl(TWinControl& parent, std::string name, NativeWidget* widget,
                  TControlClass controlClass)
      : TControl(&parent, std::move(name), widget, controlClass, false) {}
};

}  // namespace toolkit
