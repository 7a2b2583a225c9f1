#pragma once

#include <QProxyStyle>

namespace toolkit {

// Fusion, with scroll bars that step toward a click in the trough instead of jumping to it.
class ScrollBarStyle : public QProxyStyle {
 public:
  ScrollBarStyle();
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
};

}  // namespace toolkit
