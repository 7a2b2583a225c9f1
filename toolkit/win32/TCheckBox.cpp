#include "toolkit/TCheckBox.h"

#include "toolkit/TApplication.h"
#include "toolkit/win32/Window.h"

namespace toolkit {

TCheckBox::TCheckBox(TWinControl& parent, std::string name)
    : TWinControl(&parent, std::move(name),
                  win32::CreateControlWindow(
                      L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, &parent),
                  Class) {}

std::string TCheckBox::Caption() const {
  return win32::WindowText(Widget());
}

void TCheckBox::SetCaption(const std::string& caption) {
  SetWindowTextW(Widget(), win32::Wide(caption).c_str());
}

bool TCheckBox::Checked() const {
  return SendMessageW(Widget(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
  if (checked == Checked()) return;
  // The system notifies only the operator's toggles; one from code is told here.
  SendMessageW(Widget(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  win32::Clicked(*this);
}

namespace win32 {

// The box has toggled itself by the time its parent hears of the click.
void Clicked(TCheckBox& box) {
  if (box.OnClick) Application->HandleEvent([&box] { box.OnClick(&box); });
}

}  // namespace win32

}  // namespace toolkit
