#include "toolkit/qt/ScrollBarStyle.h"

#include <qdrawutil.h>

#include <QPainter>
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
    // The box's OK button has no icon; without this, building the box looks one up in the theme.
    case SH_DialogButtonBox_ButtonsHaveIcons:
      return 0;
    default:
      return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if (control != CC_ScrollBar) return;
  // Fusion's thumb is near white on a light trough: a raised button with dark edges stands out,
  // as the platform's thumbs do.
  const QRect thumb = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
  if ((option->subControls & SC_ScrollBarSlider) && thumb.isValid()) {
    qDrawWinButton(painter, thumb, option->palette, false, &option->palette.button());
  }
  if (!(option->state & State_HasFocus)) return;
  // Fusion draws no focus on a scroll bar: a dotted frame around the thumb, as on the platform
  // whose scroll bars take the focus.
  QStyleOptionFocusRect focus;
  focus.QStyleOption::operator=(*option);
  focus.rect =
      subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget).adjusted(2, 2, -2, -2);
  drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
}

}  // namespace toolkit
