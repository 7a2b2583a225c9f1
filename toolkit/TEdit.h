#pragma once

#include <string>

#include "toolkit/TWinControl.h"

class QLineEdit;

namespace toolkit {

class TEdit : public TWinControl {
 public:
  TEdit(TWinControl& parent, std::string name);

  std::string Text() const;
  void SetText(const std::string& text);

 private:
  QLineEdit* Edit() const;
};

}  // namespace toolkit
