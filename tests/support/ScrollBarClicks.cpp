/*
 * Turns a scroll bar's parts into pixel positions and sends mouse events there, so tests go
 * through the bar's own mouse handling.
 */
#include "tests/support/ScrollBarClicks.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QTest>

namespace testing_support {

QRect RectOf(const QScrollBar& bar, QStyle::SubControl part) {
  // Filled by hand because QScrollBar's own initStyleOption is protected. The range, position and
  // page step decide where the style puts the thumb.
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.subControls = QStyle::SC_All;
  option.orientation = bar.orientation();
  if (bar.orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  option.minimum = bar.minimum();
  option.maximum = bar.maximum();
  option.sliderPosition = bar.sliderPosition();
  option.sliderValue = bar.value();
  option.singleStep = bar.singleStep();
  option.pageStep = bar.pageStep();
  return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar);
}

QPoint CentreOf(const QScrollBar& bar, QStyle::SubControl part) {
  return RectOf(bar, part).center();
}

void ClickPart(QScrollBar& bar, QStyle::SubControl part) {
  QTest::mouseClick(&bar, Qt::LeftButton, {}, CentreOf(bar, part));
}

void DragThumb(QScrollBar& bar, int pixels) {
  QPoint at = CentreOf(bar, QStyle::SC_ScrollBarSlider);
  QTest::mousePress(&bar, Qt::LeftButton, {}, at);
  const QPoint step = bar.orientation() == Qt::Vertical ? QPoint(0, pixels < 0 ? -1 : 1)
                                                        : QPoint(pixels < 0 ? -1 : 1, 0);
  // With pixels at -3 this sends three moves of -1; at 0 the thumb is only pressed and released.
  for (int moved = 0; moved < std::abs(pixels); ++moved) {
    at += step;
    // A move has no button of its own, but must report the left one as held, or the bar ignores
    // it.
    QMouseEvent move(QEvent::MouseMove, at, bar.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
  }
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, at);
}

}  // namespace testing_support
