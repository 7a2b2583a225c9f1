/*
 * Draws a separator line with a sunken QFrame: bsTopLine lies flat, any other shape stands
 * upright.
 */
#include "toolkit/TBevel.h"

#include <QFrame>

namespace toolkit {

TBevel::TBevel(TWinControl& parent, std::string name)
    : TGraphicControl(parent, std::move(name), new QFrame, Class) {
  // A new QFrame draws no frame until it is given a style.
  SetShape(shape_);
}

void TBevel::SetShape(TBevelShape shape) {
  shape_ = shape;
  static_cast<QFrame*>(Widget())->setFrameStyle(
      (shape == TBevelShape::bsTopLine ? QFrame::HLine : QFrame::VLine) | QFrame::Sunken);
}

}  // namespace toolkit
