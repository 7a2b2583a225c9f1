/*
 * Wraps a QCheckBox that holds the caption and state, and passes its toggles on to OnClick through
 * the application.
 */
#include "toolkit/TCheckBox.h"

#include <QCheckBox>

#include "toolkit/TApplication.h"

namespace toolkit {

TCheckBox::TCheckBox(TWinControl& parent, std::string name)
    : TWinControl(&parent, std::move(name), new QCheckBox, Class) {
  QObject::connect(Box(), &QCheckBox::toggled, Box(), [this] {
    // OnClick is looked up at each toggle, so a handler may be set later; an empty one is skipped,
    // as calling it would throw.
    if (OnClick) Application->HandleEvent([this] { OnClick(this); });
  });
}

QCheckBox* TCheckBox::Box() const {
  return static_cast<QCheckBox*>(Widget());
}

std::string TCheckBox::Caption() const {
  return Box()->text().toStdString();
}

void TCheckBox::SetCaption(const std::string& caption) {
  Box()->setText(QString::fromStdString(caption));
}

bool TCheckBox::Checked() const {
  return Box()->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
  Box()->setChecked(checked);
}

}  // namespace toolkit
