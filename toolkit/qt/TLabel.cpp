/*
 * Shows a caption in a CaptionLabel, used here as a QLabel that holds the text. With autoSize_
 * set, each new caption also resizes the label.
 */
#include "toolkit/TLabel.h"

#include "toolkit/qt/CaptionLabel.h"

namespace toolkit {

namespace {

QLabel* Label(const TLabel& label) {
  return static_cast<QLabel*>(label.Widget());
}

}  // namespace

TLabel::TLabel(TWinControl& parent, std::string name)
    : TGraphicControl(parent, std::move(name), new CaptionLabel, Class) {}

std::string TLabel::Caption() const {
  return Label(*this)->text().toStdString();
}

void TLabel::SetCaption(const std::string& caption) {
  Label(*this)->setText(QString::fromStdString(caption));
  // Must follow setText, as the hint is measured from the new text. The left edge stays put,
  // whatever the alignment.
  if (autoSize_) Label(*this)->resize(Label(*this)->sizeHint());
}

void TLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  const Qt::Alignment horizontal = alignment == TAlignment::taCenter         ? Qt::AlignHCenter
                                   : alignment == TAlignment::taRightJustify ? Qt::AlignRight
                                                                             : Qt::AlignLeft;
  // setAlignment replaces both directions; without AlignTop the text would lose its place at the
  // top.
  Label(*this)->setAlignment(horizontal | Qt::AlignTop);
}

}  // namespace toolkit
