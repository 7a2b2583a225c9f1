#include "toolkit/TEdit.h"

#include <string>

#include "toolkit/win32/Window.h"

namespace toolkit {

namespace {

WNDPROC systemProcedure = nullptr;  // the EDIT class's own, the same for every edit

// A disabled edit box serves as a read-only display: it keeps its text as legible as when enabled,
// where the system would draw it embossed in grey. Only its painting changes; it still takes no
// input.
LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT || IsWindowEnabled(window))
    return CallWindowProcW(systemProcedure, window, message, wParam, lParam);
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  RECT text;
  SendMessageW(window, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
  const HGDIOBJ font =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  std::wstring shown(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  const int length = GetWindowTextW(window, shown.data(), static_cast<int>(shown.size()));
  DrawTextW(dc, shown.c_str(), length, &text, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP);
  SelectObject(dc, font);
  EndPaint(window, &paint);
  return 0;
}

HWND Subclassed(HWND window) {
  systemProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Procedure)));
  return window;
}

}  // namespace

TEdit::TEdit(TWinControl& parent, std::string name)
    : TWinControl(&parent, std::move(name),
                  Subclassed(win32::CreateControlWindow(
                      L"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                      WS_EX_CLIENTEDGE, &parent)),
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
