#include "toolkit/win32/Window.h"

#include <map>
#include <tuple>

#include "toolkit/TCheckBox.h"
#include "toolkit/TScrollBar.h"

namespace toolkit::win32 {

HWND CreateControlWindow(const wchar_t* windowClass, DWORD style, DWORD exStyle, TControl* parent) {
  return CreateWindowExW(exStyle, windowClass, L"", style, 0, 0, 0, 0,
                         parent != nullptr ? parent->Widget() : nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TControl* ControlOf(HWND window) {
  return reinterpret_cast<TControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

std::string WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

LRESULT CALLBACK ContainerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
      // lParam names the scroll bar control; a window's own bars are not used.
      if (auto* bar = ControlAs<TScrollBar>(ControlOf(reinterpret_cast<HWND>(lParam)))) {
        Scrolled(*bar, wParam);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        if (auto* box = ControlAs<TCheckBox>(ControlOf(reinterpret_cast<HWND>(lParam)))) {
          Clicked(*box);
          return 0;
        }
      }
      break;
    // The containers keep their font as the controls do, for the controls made on them later.
    case WM_SETFONT:
      SetPropW(window, L"Font", reinterpret_cast<HANDLE>(wParam));
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(window, L"Font"));
    case WM_NCDESTROY:
      RemovePropW(window, L"Font");
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HFONT FontHandle(const TFont& font) {
  static std::map<std::tuple<std::string, int, bool>, HFONT> made;
  const auto key = std::make_tuple(font.Name, font.Height, font.Bold);
  if (auto found = made.find(key); found != made.end()) return found->second;
  // A negative height is the characters' height, without the space above them: the pixel height
  // that TFont names.
  HFONT handle = CreateFontW(-font.Height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                             FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Wide(font.Name).c_str());
  made.emplace(key, handle);
  return handle;
}

}  // namespace toolkit::win32
