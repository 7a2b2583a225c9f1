#include "toolkit/TEdit.h"

#include "toolkit/win32/Window.h"

namespace toolkit {

TEdit::TEdit(TWinControl& parent, std::string name)
    : TWinControl(
          &parent, std::move(name),
          win32::CreateControlWindow(L"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                                     WS_EX_CLIENTEDGE, &parent),
          Class) {}

std::string TEdit::Text() const {
  return win32::WindowText(Widget());
}

void TEdit::SetText(const std::string& text) {
  SetWindowTextW(Widget(), win32::Wide(text).c_str());
}

void TEdit::SetReadOnly(bool readOnly) {
  SendMessageW(Widget(), EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
}

}  // namespace toolkit
