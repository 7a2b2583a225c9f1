#include "toolkit/ScrollBarStyle.h"

#include <QStyleFactory>
#include <QStyleOptionFocusRect>

namespace toolkit {

ScrollBarStyle::ScrollBarStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int ScrollBarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_ScrollBar_LeftClickAbsolutePosition:
    case SH_ScrollBar_MiddleClickAbsolutePosition:
    case SH_ScrollBar_ContextMenu:
      return 0;
    default:
      return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if (control != CC_ScrollBar || !(option->state & State_HasFocus)) return;
  // Fusion draws no focus on a scroll bar: a dotted frame around the thumb, as on the platform
  // whose scroll bars take the focus.
  QStyleOptionFocusRect focus;
  focus.QStyleOption::operator=(*option);
  focus.rect =
      subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget).adjusted(2, 2, -2, -2);
  drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
}

}  // namespace toolkit
