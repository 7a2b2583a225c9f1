#pragma once

#include <QPointer>
#include <QWidget>

#include "toolkit/TComponent.h"
#include "toolkit/TFont.h"

namespace toolkit {

class TWinControl;

// A control on a parent control, drawn by one Qt widget. Positions are in pixels in the parent.
class TControl : public TComponent {
 public:
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  int Left() const { return widget_->x(); }
  int Top() const { return widget_->y(); }
  int Width() const { return widget_->width(); }
  int Height() const { return widget_->height(); }
  void SetBounds(int left, int top, int width, int height);

  // The control's own state: a control on a disabled parent keeps it and takes no input.
  bool Enabled() const { return !widget_->testAttribute(Qt::WA_ForceDisabled); }
  void SetEnabled(bool enabled) { widget_->setEnabled(enabled); }

  TFont Font() const;
  // Children that keep their parent's font follow it.
  void SetFont(const TFont& font);

  QWidget* Widget() const { return widget_; }

 protected:
  // Takes the widget; with a parent, the control joins its parent's children.
  TControl(TWinControl* parent, std::string name, QWidget* widget, bool windowed);

 private:
  TWinControl* parent_;
  QPointer<QWidget> widget_;
};

}  // namespace toolkit
