#include "toolkit/TEdit.h"

#include <QLineEdit>
#include <QPalette>

namespace toolkit {

TEdit::TEdit(TWinControl& parent, std::string name)
    : TWinControl(&parent, std::move(name), new QLineEdit, Class) {
  // A disabled edit box serves as a read-only display: keep its text as legible as when enabled.
  QPalette palette = Edit()->palette();
  palette.setColor(QPalette::Disabled, QPalette::Text,
                   palette.color(QPalette::Active, QPalette::Text));
  Edit()->setPalette(palette);
}

QLineEdit* TEdit::Edit() const {
  return static_cast<QLineEdit*>(Widget());
}

std::string TEdit::Text() const {
  return Edit()->text().toStdString();
}

void TEdit::SetText(const std::string& text) {
  Edit()->setText(QString::fromStdString(text));
}

void TEdit::SetReadOnly(bool readOnly) {
  Edit()->setReadOnly(readOnly);
}

}  // namespace toolkit
