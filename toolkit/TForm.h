#pragma once

#include <memory>
#include <string>

#include "toolkit/TWinControl.h"

namespace toolkit {

enum class TShowState { Normal, Maximized, Minimized };

// A top-level window of fixed size. OnActivate is raised once in a run: when the window first
// takes the focus, and never again, whatever later brings the focus back to it.
class TForm : public TWinControl {
 public:
  // The font is the window's from the start: set later, it would be handed down to every control.
  TForm(std::string name, const TFont& font);
  ~TForm() override;

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }
  // The operator cannot resize the window.
  void SetClientSize(int width, int height);

  // Places the window centred on the desktop and shows it. Shown normally or maximised, it is
  // activated at once; shown minimised, when the operator first restores it.
  void Show(TShowState state);

  TNotifyEvent OnActivate;

 private:
  class ActivationWatch;
  void Place();
  void Activate();

  std::unique_ptr<ActivationWatch> watch_;
  bool activated_ = false;
};

}  // namespace toolkit
