/*
 * Wraps a QCheckBox, which itself holds the caption and the checked state. Its toggled signal
 * leads to OnClick through Application's HandleEvent, whether the operator or SetChecked made the
 * change.
 */
#include "toolkit/TCheckBox.h"

#include <QCheckBox>

#include "toolkit/TApplication.h"

namespace toolkit {

namespace {

QCheckBox* Box(const TCheckBox& box) {
  return static_cast<QCheckBox*>(box.Widget());
}

}  // namespace

TCheckBox::TCheckBox(TWinControl& parent, std::string name)
    : TWinControl(&parent, std::move(name), new QCheckBox, Class) {
  QObject::connect(Box(*this), &QCheckBox::toggled, Box(*this), [this] {
    if (OnClick) Application->HandleEvent([this] { OnClick(this); });
  });
}

std::string TCheckBox::Caption() const {
  return Box(*this)->text().toStdString();
}

void TCheckBox::SetCaption(const std::string& caption) {
  Box(*this)->setText(QString::fromStdString(caption));
}

bool TCheckBox::Checked() const {
  return Box(*this)->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
  // Qt emits toggled only on a real change: setting the present state again does not run OnClick.
  Box(*this)->setChecked(checked);
}

}  // namespace toolkit
