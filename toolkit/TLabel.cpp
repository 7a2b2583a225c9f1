/*
 * Passes a label's caption and alignment to its CaptionLabel, which holds the text, while the
 * control keeps the alignment for reading back.
 */
#include "toolkit/TLabel.h"

#include "toolkit/CaptionLabel.h"

namespace toolkit {

TLabel::TLabel(TWinControl& parent, std::string name)
    : TGraphicControl(parent, std::move(name), new CaptionLabel, Class) {}

QLabel* TLabel::Label() const {
  return static_cast<QLabel*>(Widget());
}

std::string TLabel::Caption() const {
  return Label()->text().toStdString();
}

void TLabel::SetCaption(const std::string& caption) {
  Label()->setText(QString::fromStdString(caption));
  // The hint depends on the new text and the present font, so it is taken after setText; SetFont
  // alone does not resize the label.
  if (autoSize_) Label()->resize(Label()->sizeHint());
}

void TLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  const Qt::Alignment horizontal = alignment == TAlignment::taCenter         ? Qt::AlignHCenter
                                   : alignment == TAlignment::taRightJustify ? Qt::AlignRight
                                                                             : Qt::AlignLeft;
  Label()->setAlignment(horizontal | Qt::AlignTop);
}

}  // namespace toolkit
