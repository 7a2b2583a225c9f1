#include "toolkit/TScrollBar.h"

#include <utility>

#include "toolkit/TApplication.h"
#include "toolkit/qt/KeyedScrollBar.h"

namespace toolkit {

TScrollBar::TScrollBar(TWinControl& parent, std::string name, TScrollBarKind kind)
    : TWinControl(&parent, std::move(name),
                  new KeyedScrollBar(
                      kind == TScrollBarKind::sbVertical ? Qt::Vertical : Qt::Horizontal, *this),
                  Class),
      kind_(kind) {
  Bar()->setTracking(true);
  // Not a tab stop, but a click gives it the focus, and then the keys move it: Up/Down or Left/
  // Right by one step, Page Up/Page Down by the large step, Home/End to the ends.
  Bar()->setFocusPolicy(Qt::ClickFocus);
  Bar()->setContextMenuPolicy(Qt::NoContextMenu);
  QObject::connect(Bar(), &QScrollBar::valueChanged, Bar(), [this] { Change(); });
}

QScrollBar* TScrollBar::Bar() const {
  return static_cast<QScrollBar*>(Widget());
}

int TScrollBar::Min() const {
  return Bar()->minimum();
}
void TScrollBar::SetMin(int min) {
  Bar()->setMinimum(min);
}
int TScrollBar::Max() const {
  return Bar()->maximum();
}
void TScrollBar::SetMax(int max) {
  Bar()->setMaximum(max);
}
int TScrollBar::SmallChange() const {
  return Bar()->singleStep();
}
void TScrollBar::SetSmallChange(int step) {
  Bar()->setSingleStep(step);
}
int TScrollBar::LargeChange() const {
  return Bar()->pageStep();
}
void TScrollBar::SetLargeChange(int step) {
  Bar()->setPageStep(step);
}
int TScrollBar::Position() const {
  return Bar()->value();
}

void TScrollBar::SetPosition(int position) {
  // Qt's signal delivery must not be unwound through: the handler's error is carried past it.
  std::exception_ptr error;
  std::exception_ptr* outer = std::exchange(settingError_, &error);
  Bar()->setValue(position);
  settingError_ = outer;
  if (error) std::rethrow_exception(error);
}

void TScrollBar::Change() {
  if (!OnChange) return;
  if (settingError_ != nullptr) {
    try {
      OnChange(this);
    } catch (...) {
      *settingError_ = std::current_exception();
    }
    return;
  }
  Application->HandleEvent([this] { OnChange(this); });
}

}  // namespace toolkit
