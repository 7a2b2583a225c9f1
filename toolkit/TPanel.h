#pragma once

#include "toolkit/TWinControl.h"

namespace toolkit {

class TPanel : public TWinControl {
 public:
  TPanel(TWinControl& parent, std::string name);
};

}  // namespace toolkit
