#pragma once

#include <QPoint>
#include <QRect>
#include <QScrollBar>
#include <QStyle>

namespace testing_support {

// The centre of a part of a scroll bar (an arrow, the trough on either side of the thumb, the
// thumb), where the operator would click it.
QRect RectOf(const QScrollBar& bar, QStyle::SubControl part);
QPoint CentreOf(const QScrollBar& bar, QStyle::SubControl part);
void ClickPart(QScrollBar& bar, QStyle::SubControl part);

// Drags the thumb with real mouse events, one pixel at a time, by `pixels` along the bar.
void DragThumb(QScrollBar& bar, int pixels);

}  // namespace testing_support
