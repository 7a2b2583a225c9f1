#pragma once

#include <QAccessibleWidget>

namespace toolkit {

class KeyedScrollBar;

// A scroll bar as assistive technology reads it: its value is the one the bar stands for
// (TScrollBar::SetSpokenValue), not the position of its thumb.
class AccessibleScrollBar final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleScrollBar(KeyedScrollBar* bar);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QString text(QAccessible::Text t) const override;

  QVariant currentValue() const override;
  void setCurrentValue(const QVariant& value) override;
  QVariant maximumValue() const override;
  QVariant minimumValue() const override;
  QVariant minimumStepSize() const override;

 private:
  KeyedScrollBar* Bar() const;
};

// Makes the toolkit's controls known to Qt's accessibility: the scroll bars above, read-only edit
// boxes (AccessibleDisplay), and a form as the window that it is.
void InstallAccessibility();

}  // namespace toolkit
