#pragma once

#include <cstddef>
#include <vector>

#include "toolkit/TControl.h"

namespace toolkit {

// A control that can hold other controls. It lists its children in two runs, as drawn: first the
// graphic controls (labels, bevels), then the windowed ones, each run in creation order.
class TWinControl : public TControl {
 public:
  std::size_t ControlCount() const { return controls_.size() + winControls_.size(); }
  TControl* Controls(std::size_t index) const {
    return index < controls_.size() ? controls_[index] : winControls_[index - controls_.size()];
  }

 protected:
  TWinControl(TWinControl* parent, std::string name, NativeWidget* widget,
              TControlClass controlClass)
      : TControl(parent, std::move(name), widget, controlClass, true) {}

 private:
  friend class TControl;
  void Insert(TControl* child, bool windowed);
  void Remove(TControl* child);

  std::vector<TControl*> controls_;
  std::vector<TControl*> winControls_;
};

}  // namespace toolkit
