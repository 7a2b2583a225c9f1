/*
 * A windowed control that adds only its class to TWinControl's handling of children.
 */
#pragma once

#include "toolkit/TWinControl.h"

namespace toolkit {

class TPanel final : public TWinControl {
 public:
  static constexpr TControlClass Class = TControlClass::Panel;

  TPanel(TWinControl& parent, std::string name);
};

}  // namespace toolkit
