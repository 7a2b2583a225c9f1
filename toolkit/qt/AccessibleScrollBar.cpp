/*
 * Translates between a scroll bar's positions and the values it stands for, using the TScrollBar
 * behind the widget, and supplies the factory through which Qt obtains these interfaces. Reads and
 * writes both go through the control, so a value set by assistive technology raises OnChange like
 * another change of position.
 */
#include "toolkit/qt/AccessibleScrollBar.h"

#include <QLineEdit>
#include <algorithm>

#include "toolkit/TScrollBar.h"
#include "toolkit/qt/AccessibleDisplay.h"
#include "toolkit/qt/KeyedScrollBar.h"

namespace toolkit {

AccessibleScrollBar::AccessibleScrollBar(KeyedScrollBar* bar)
    : QAccessibleWidget(bar, QAccessible::ScrollBar) {}

KeyedScrollBar* AccessibleScrollBar::Bar() const {
  return static_cast<KeyedScrollBar*>(widget());
}

void* AccessibleScrollBar::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QString AccessibleScrollBar::text(QAccessible::Text t) const {
  // The value as the operator reads it, for readers that speak a text rather than a number.
  if (t == QAccessible::Value || t == QAccessible::Description) {
    const TScrollBar& bar = Bar()->Control();
    return QString::fromStdString(bar.SpokenText(bar.SpokenValue(bar.Position())));
  }
  return QAccessibleWidget::text(t);
}

QVariant AccessibleScrollBar::currentValue() const {
  const TScrollBar& bar = Bar()->Control();
  return bar.SpokenValue(bar.Position());
}

void AccessibleScrollBar::setCurrentValue(const QVariant& value) {
  TScrollBar& bar = Bar()->Control();
  // With origin 100 and direction -1, a value of 70 becomes position (70 - 100) × -1 = 30, which
  // reads back as 70. This inverse holds only for directions 1 and -1.
  bar.SetPosition(bar.PositionOfSpokenValue(value.toInt()));
}

QVariant AccessibleScrollBar::maximumValue() const {
  const TScrollBar& bar = Bar()->Control();
  // A negative direction swaps the ends: for positions 0 to 100 with origin 100 and direction -1,
  // Min stands for 100 and Max for 0.
  return std::max(bar.SpokenValue(bar.Min()), bar.SpokenValue(bar.Max()));
}

QVariant AccessibleScrollBar::minimumValue() const {
  const TScrollBar& bar = Bar()->Control();
  return std::min(bar.SpokenValue(bar.Min()), bar.SpokenValue(bar.Max()));
}

QVariant AccessibleScrollBar::minimumStepSize() const {
  return Bar()->singleStep();
}

namespace {

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  // KeyedScrollBar declares no Q_OBJECT, so qobject_cast cannot single it out.
  if (auto* bar = dynamic_cast<KeyedScrollBar*>(object)) return new AccessibleScrollBar(bar);
  // Qt keeps the interface it is given, so a box should be made read-only before it is first
  // queried.
  if (auto* edit = qobject_cast<QLineEdit*>(object); edit != nullptr && edit->isReadOnly()) {
    return new AccessibleDisplay(edit);
  }
  // A form is a plain widget, which Qt would expose as a filler.
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget != nullptr && widget->isWindow() && className == QLatin1String("QWidget")) {
    return new QAccessibleWidget(widget, QAccessible::Window);
  }
  // Null leaves the object to Qt's other factories.
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  QAccessible::installFactory(Factory);
}

}  // namespace toolkit
