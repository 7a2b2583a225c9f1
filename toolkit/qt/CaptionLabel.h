#pragma once

#include <QLabel>

namespace toolkit {

// The widget of a TLabel. A caption wider than its label, as a substitute font can make it, is
// drawn condensed to the label's width rather than cut off.
class CaptionLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace toolkit
