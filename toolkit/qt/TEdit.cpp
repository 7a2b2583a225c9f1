#include "toolkit/TEdit.h"

#include <QLineEdit>
#include <QPalette>

namespace toolkit {

namespace {

QLineEdit* Edit(const TEdit& edit) {
  return static_cast<QLineEdit*>(edit.Widget());
}

}  // namespace

TEdit::TEdit(TWinControl& parent, std::string name)
    : TWinControl(&parent, std::move(name), new QLineEdit, Class) {
  // A disabled edit box serves as a read-only display: keep its text as legible as when enabled.
  QPalette palette = Edit(*this)->palette();
  palette.setColor(QPalette::Disabled, QPalette::Text,
                   palette.color(QPalette::Active, QPalette::Text));
  Edit(*this)->setPalette(palette);
}

std::string TEdit::Text() const {
  return Edit(*this)->text().toStdString();
}

void TEdit::SetText(const std::string& text) {
  Edit(*this)->setText(QString::fromStdString(text));
}

void TEdit::SetReadOnly(bool readOnly) {
  Edit(*this)->setReadOnly(readOnly);
}

}  // namespace toolkit
