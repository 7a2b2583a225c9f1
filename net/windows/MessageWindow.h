#pragma once

#include <windows.h>

namespace net::windows {

// A message-only window of class `name` that runs `procedure`, with `user` as its GWLP_USERDATA:
// how the system's news (a socket's datagrams, a timer, an address change) reaches the event loop
// of this thread. The class is registered at its first window; later registrations fail harmlessly.
inline HWND MessageWindow(const wchar_t* name, WNDPROC procedure, void* user) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = name;
  RegisterClassExW(&windowClass);
  const HWND window = CreateWindowExW(0, name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(user));
  return window;
}

// What MessageWindow was given as `user`; null before that.
template <class T>
T* UserOf(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace net::windows
