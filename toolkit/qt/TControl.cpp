/*
 * Gives controls their geometry, enabled state and font straight from the QWidget, with no second
 * copy here. The constructor enters the control with its parent, and the destructor takes it out
 * before the widget is deleted. Font names pass through one substitution table, forwards in
 * SetFont and backwards in Font.
 */
#include "toolkit/TControl.h"

#include <string_view>
#include <utility>

#include "toolkit/TWinControl.h"

namespace toolkit {

TControl::TControl(TWinControl* parent, std::string name, QWidget* widget,
                   TControlClass controlClass, bool windowed)
    : TComponent(std::move(name)), class_(controlClass), parent_(parent), widget_(widget) {
  if (parent_ != nullptr) {
    widget_->setParent(parent_->Widget());
    parent_->Insert(this, windowed);
  }
}

TControl::~TControl() {
  if (parent_ != nullptr) parent_->Remove(this);
  delete widget_.data();
}

int TControl::Left() const {
  return widget_->x();
}
int TControl::Top() const {
  return widget_->y();
}
int TControl::Width() const {
  return widget_->width();
}
int TControl::Height() const {
  return widget_->height();
}
void TControl::SetBounds(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, width, height);
}

bool TControl::Enabled() const {
  // Qt sets this attribute only when the widget itself is disabled; isEnabled() would also turn
  // false under a disabled parent.
  return !widget_->testAttribute(Qt::WA_ForceDisabled);
}
void TControl::SetEnabled(bool enabled) {
  widget_->setEnabled(enabled);
}

void TControl::SetAccessibleName(const std::string& name) {
  widget_->setAccessibleName(QString::fromStdString(name));
}

namespace {

// The window's font, "MS Sans Serif", is not on Linux: Liberation Sans comes close at 11 px. Named
// directly, Qt never searches for the missing family.
constexpr std::pair<std::string_view, std::string_view> Substitutes[] = {
    {"MS Sans Serif", "Liberation Sans"}};

}  // namespace

TFont TControl::Font() const {
  const QFont font = widget_->font();
  std::string name = font.family().toStdString();
  // Maps the name back, so that a font set as "MS Sans Serif" reads the same although Qt holds
  // "Liberation Sans". One set directly as "Liberation Sans" also reads as "MS Sans Serif".
  for (const auto& [designed, substitute] : Substitutes)
    if (name == substitute) name = designed;
  // pixelSize() is -1 for a font whose size was given in points.
  return {name, font.pixelSize(), font.bold()};
}

void TControl::SetFont(const TFont& font) {
  std::string_view name = font.Name;
  for (const auto& [designed, substitute] : Substitutes)
    if (name == designed) name = substitute;
  QFont qfont(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  qfont.setPixelSize(font.Height);
  qfont.setBold(font.Bold);
  widget_->setFont(qfont);
}

}  // namespace toolkit
