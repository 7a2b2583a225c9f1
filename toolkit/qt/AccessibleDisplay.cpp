/*
 * Answers Qt's accessibility queries for a line edit by reading its text afresh each time, so
 * nothing here needs updating when the text changes.
 */
#include "toolkit/qt/AccessibleDisplay.h"

#include <QLineEdit>

namespace toolkit {

AccessibleDisplay::AccessibleDisplay(QLineEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText) {}

QString AccessibleDisplay::Shown() const {
  return static_cast<const QLineEdit*>(widget())->text();
}

void* AccessibleDisplay::interface_cast(QAccessible::InterfaceType type) {
  // The text interface is a second base at its own address. A void pointer loses its type, so the
  // cast must come first.
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::State AccessibleDisplay::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.readOnly = true;
  state.editable = false;
  state.focusable = false;
  return state;
}

QString AccessibleDisplay::text(QAccessible::Text t) const {
  return t == QAccessible::Value ? Shown() : QAccessibleWidget::text(t);
}

void AccessibleDisplay::selection(int /*selectionIndex*/, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
}

QString AccessibleDisplay::text(int startOffset, int endOffset) const {
  // The end offset is exclusive: 1 to 3 of "1234" gives "23".
  return Shown().mid(startOffset, endOffset - startOffset);
}

int AccessibleDisplay::characterCount() const {
  return static_cast<int>(Shown().size());
}

QRect AccessibleDisplay::characterRect(int /*offset*/) const {
  return rect();  // the box: its few digits need no finer place
}

int AccessibleDisplay::offsetAtPoint(const QPoint& /*point*/) const {
  return -1;
}

// The whole text is one run without attributes: with three characters, offset 1 gives 0 to 3, and
// offset 5, past the end, gives 0 to 5.
QString AccessibleDisplay::attributes(int offset, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = offset < characterCount() ? characterCount() : offset;
  return {};
}

}  // namespace toolkit
