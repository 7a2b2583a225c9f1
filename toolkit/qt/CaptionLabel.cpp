/*
 * Measures the caption at each paint and takes over from QLabel only when it is too wide.
 */
#include "toolkit/qt/CaptionLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

namespace toolkit {

void CaptionLabel::paintEvent(QPaintEvent* event) {
  const qreal needed = QFontMetricsF(font()).horizontalAdvance(text());
  if (needed <= width()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  // A caption needing 120 pixels in a label of 90 is laid out 120 wide and scaled by 0.75.
  painter.scale(width() / needed, 1.0);
  style()->drawItemText(&painter, QRectF(0, 0, needed, height()).toAlignedRect(),
                        Qt::AlignLeft | (alignment() & Qt::AlignVertical_Mask), palette(),
                        isEnabled(), text(), foregroundRole());
}

}  // namespace toolkit
