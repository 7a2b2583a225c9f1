/*
 * A separator that takes no focus, listed among its parent's graphic controls; its shape is kept
 * here and starts as bsTopLine.
 */
#pragma once

#include "toolkit/TGraphicControl.h"

namespace toolkit {

enum class TBevelShape { bsTopLine, bsLeftLine };

// A sunken separator line.
class TBevel final : public TGraphicControl {
 public:
  static constexpr TControlClass Class = TControlClass::Bevel;

  TBevel(TWinControl& parent, std::string name);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape shape);

 private:
  TBevelShape shape_ = TBevelShape::bsTopLine;
};

}  // namespace toolkit
