/*
 * Ties a control to its widget and to its parent's list of children, from constructor to
 * destructor. Bounds and font are not copied here but kept by the widget.
 */
#include "toolkit/TControl.h"

#include <algorithm>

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
  // A TWinControl's own lists are already gone when this body runs. Controls that have it as
  // parent call Remove on it, so they must be destroyed earlier, as DestroyComponents allows.
  if (parent_ != nullptr) parent_->Remove(this);
  delete widget_.data();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, width, height);
}

TFont TControl::Font() const {
  const QFont font = widget_->font();
  // Qt gives a pixel size of -1 for a font sized in points.
  return {font.family().toStdString(), font.pixelSize(), font.bold()};
}

void TControl::SetFont(const TFont& font) {
  QFont qfont(QString::fromStdString(font.Name));
  qfont.setPixelSize(font.Height);
  qfont.setBold(font.Bold);
  widget_->setFont(qfont);
}

void TWinControl::Insert(TControl* child, bool windowed) {
  (windowed ? winControls_ : controls_).push_back(child);
}

void TWinControl::Remove(TControl* child) {
  for (auto* list : {&controls_, &winControls_}) {
    list->erase(std::remove(list->begin(), list->end(), child), list->end());
  }
}

}  // namespace toolkit
