#pragma once

#include <string>

#include "toolkit/TWinControl.h"

namespace toolkit {

class TEdit final : public TWinControl {
 public:
  static constexpr TControlClass Class = TControlClass::Edit;

  TEdit(TWinControl& parent, std::string name);

  std::string Text() const;
  void SetText(const std::string& text);
  // A read-only box shows text that only the program sets.
  void SetReadOnly(bool readOnly);
};

}  // namespace toolkit
