#pragma once

#include <string>

#include "toolkit/TWinControl.h"

namespace toolkit {

class TCheckBox final : public TWinControl {
 public:
  static constexpr TControlClass Class = TControlClass::CheckBox;

  TCheckBox(TWinControl& parent, std::string name);

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool Checked() const;
  // Raises OnClick when the state changes, as a toggle by the operator does.
  void SetChecked(bool checked);

  TNotifyEvent OnClick;
};

}  // namespace toolkit
