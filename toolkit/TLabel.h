/*
 * A text control whose caption lives in its widget, while alignment and AutoSize are kept here.
 */
#pragma once

#include <string>

#include "toolkit/TGraphicControl.h"

namespace toolkit {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel final : public TGraphicControl {
 public:
  static constexpr TControlClass Class = TControlClass::Label;

  TLabel(TWinControl& parent, std::string name);

  std::string Caption() const;
  // With AutoSize on, the label takes the size of its caption.
  void SetCaption(const std::string& caption);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  bool AutoSize() const { return autoSize_; }
  // Only sets the flag: the size changes at the next SetCaption. Turn it off before setting a
  // caption that must keep the given bounds.
  void SetAutoSize(bool autoSize) { autoSize_ = autoSize; }

 private:
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool autoSize_ = true;
};

}  // namespace toolkit
