/*
 * Maps the four arrow keys to Qt's single-step actions without regard to orientation, and leaves
 * other keys to QScrollBar.
 */
#include "toolkit/qt/KeyedScrollBar.h"

#include <QKeyEvent>

namespace toolkit {

void KeyedScrollBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      triggerAction(SliderSingleStepSub);
      return;
    case Qt::Key_Down:
    case Qt::Key_Right:
      triggerAction(SliderSingleStepAdd);
      return;
    default:
      QScrollBar::keyPressEvent(event);
  }
}

}  // namespace toolkit
