#pragma once

#include <QProxyStyle>

namespace toolkit {

// Fusion, with scroll bars that step toward a click in the trough instead of jumping to it, that
// show when they have the keyboard focus, and whose thumbs stand out; and buttons without icons.
class ScrollBarStyle : public QProxyStyle {
 public:
  ScrollBarStyle();
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;
};

}  // namespace toolkit
