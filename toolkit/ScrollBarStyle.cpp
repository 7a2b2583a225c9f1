#include "toolkit/ScrollBarStyle.h"

#include <QStyleFactory>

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

}  // namespace toolkit
