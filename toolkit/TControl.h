#pragma once

#include <string>
#include <type_traits>

#include "toolkit/NativeWidget.h"
#include "toolkit/TComponent.h"
#include "toolkit/TFont.h"

namespace toolkit {

class TWinControl;

// The classes of control that a walk over a parent's children tells apart.
enum class TControlClass { Form, Panel, Label, Bevel, ScrollBar, CheckBox, Edit };

// A control on a parent control, drawn by one control of the window system. Positions are in pixels
// in the parent.
class TControl : public TComponent {
 public:
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetBounds(int left, int top, int width, int height);

  // The control's own state: a control on a disabled parent keeps it and takes no input.
  bool Enabled() const;
  void SetEnabled(bool enabled);

  TFont Font() const;
  // Children that keep their parent's font follow it.
  void SetFont(const TFont& font);

  // The name that assistive technology gives the control.
  void SetAccessibleName(const std::string& name);

  NativeWidget* Widget() const { return widget_; }
  TControlClass ControlClass() const { return class_; }

 protected:
  // Takes the widget; with a parent, the control joins its parent's children.
  TControl(TWinControl* parent, std::string name, NativeWidget* widget, TControlClass controlClass,
           bool windowed);

 private:
  TControlClass class_;
  TWinControl* parent_;
  NativeWidgetRef widget_;
};

// The control as a T when it is one, else null. Control classes are final, so the class tells a
// control's kind exactly, and much cheaper than a dynamic_cast on a walk that every fader move
// makes.
template <class T>
T* ControlAs(TControl* control) {
  static_assert(std::is_final_v<T>);
  return control != nullptr && control->ControlClass() == T::Class ? static_cast<T*>(control)
                                                                   : nullptr;
}

}  // namespace toolkit
