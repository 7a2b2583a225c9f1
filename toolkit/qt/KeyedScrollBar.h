#pragma once

#include <QScrollBar>

namespace toolkit {

class TScrollBar;

// The widget of a TScrollBar. A focused bar takes the arrows as the platform's scroll bars take
// them: Up and Left a step toward the minimum, Down and Right toward the maximum, whichever way the
// bar lies.
class KeyedScrollBar final : public QScrollBar {
 public:
  KeyedScrollBar(Qt::Orientation orientation, TScrollBar& control)
      : QScrollBar(orientation), control_(control) {}

  TScrollBar& Control() const { return control_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TScrollBar& control_;
};

}  // namespace toolkit
