#pragma once

// What is Windows' own and every layer of the Windows build needs: text in the system's UTF-16,
// the command line, windows that carry the system's news to the event loop, and the names and
// access of the objects that processes share.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::windows {

// UTF-8, as the program keeps text, to and from the system's UTF-16.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// The program's name as it was started and its arguments, in UTF-8, from the UTF-16 line that the
// system keeps (GetCommandLineW), split as CommandLineToArgvW splits it.
std::vector<std::string> Arguments(const wchar_t* commandLine);
// `argument` quoted so that CommandLineToArgvW reads it back as it is.
std::wstring Quoted(std::wstring_view argument);

// A message-only window of class `name` that runs `procedure`, with `user` as its GWLP_USERDATA:
// how the system's news (a socket's datagrams, a timer, an address change) reaches the event loop
// of this thread. The class is registered at its first window; later registrations fail harmlessly.
HWND MessageWindow(const wchar_t* name, WNDPROC procedure, void* user);

// What MessageWindow was given as `user`; null before that.
template <class T>
T* UserOf(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Calls run from the message loop of the thread that made this, in the order posted; Post may be
// called from any thread. A message-only window carries them, so that they also run inside the
// modal loops of a message box and of a dragged scroll bar, which drop messages sent to no window.
// Calls not yet run when this goes are dropped.
class PostedCalls {
 public:
  PostedCalls();
  ~PostedCalls();
  PostedCalls(const PostedCalls&) = delete;
  PostedCalls& operator=(const PostedCalls&) = delete;

  // False when the window is gone or its queue is full; the call is then dropped.
  bool Post(std::function<void()> call);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};

// The name of a kernel object that the processes of every session see alike: the service in
// session 0 and an operator's window in theirs. Kernel object names take no backslash after their
// namespace's.
std::wstring GlobalName(std::string_view kind, std::string_view identity);

// Who may use a shared lock, in the security descriptor definition language: the system and
// administrators fully; the service's account (LocalService) and every signed-in user only to wait
// for it and let go of it (SYNCHRONIZE | MUTEX_MODIFY_STATE), so that none can hold it by
// changing it, and a user's window and the service take turns.
inline constexpr wchar_t LockAccess[] =
    L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100001;;;LS)(A;;0x00100001;;;AU)";
// The same for what a lock's holder publishes: read by all of them.
inline constexpr wchar_t PublishedAccess[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;LS)(A;;GR;;;AU)";

// A mutex named `name` that processes of every account above share, opened for waiting and
// letting go only; null with GetLastError when refused.
HANDLE SharedMutex(const std::wstring& name);

}  // namespace platform::windows
