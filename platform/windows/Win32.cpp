/*
 * Text conversion, command line handling, message-only windows and named locks on top of Win32.
 * Wide and Narrow carry text across the boundary between UTF-8 and UTF-16, and Arguments and
 * GlobalName build on them. PostedCalls uses its window's message queue to hand work to the thread
 * that made it: Post puts a heap-allocated function in a message, and Procedure runs and frees it
 * when that thread dispatches messages. Whatever is still queued at destruction is freed without
 * running.
 */
#include "platform/windows/Win32.h"

// After windows.h:
#include <sddl.h>
#include <shellapi.h>

#include <memory>
#include <utility>

namespace platform::windows {

std::wstring Wide(std::string_view text) {
  // The first call only measures. As the length is passed, no terminator is counted, and empty
  // text gives size 0 and an empty string.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

std::vector<std::string> Arguments(const wchar_t* commandLine) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** split = CommandLineToArgvW(commandLine, &count);
  if (split == nullptr) return arguments;
  for (int i = 0; i < count; ++i)
    arguments.push_back(Narrow(split[i]));
  LocalFree(split);
  return arguments;
}

// An argument ending in a backslash, such as C:\dir\, becomes "C:\dir\\", so that the closing
// quote still closes. The text a"b becomes "a\"b": no backslash is pending, so 2 * 0 + 1 = 1 is
// added.
std::wstring Quoted(std::wstring_view argument) {
  // Backslashes are taken as they are, except before a quote: there each pair is one backslash,
  // and an odd one makes the quote a character of the argument.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L'"';
}

HWND MessageWindow(const wchar_t* name, WNDPROC procedure, void* user) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = name;
  RegisterClassExW(&windowClass);
  const HWND window = CreateWindowExW(0, name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  // Set only after creation, so the messages sent while the window is being created reach
  // `procedure` with a null UserOf.
  if (window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(user));
  return window;
}

namespace {
// A posted call; its function object travels in the message.
constexpr UINT Posted = WM_APP + 1;
}  // namespace

PostedCalls::PostedCalls()
    : window_(MessageWindow(L"UsbTransmitterPostedCalls", &PostedCalls::Procedure, this)) {}

// Must run on the thread that made the window: PeekMessageW sees only the calling thread's
// messages, and DestroyWindow refuses another thread's window.
PostedCalls::~PostedCalls() {
  if (window_ == nullptr) return;
  MSG waiting;
  while (PeekMessageW(&waiting, window_, Posted, Posted, PM_REMOVE))
    delete reinterpret_cast<std::function<void()>*>(waiting.lParam);
  DestroyWindow(window_);
}

bool PostedCalls::Post(std::function<void()> call) {
  // Once posting succeeds the message owns the function; on failure it is still owned here and
  // deleted.
  auto* posted = new std::function<void()>(std::move(call));
  if (window_ != nullptr && PostMessageW(window_, Posted, 0, reinterpret_cast<LPARAM>(posted)))
    return true;
  delete posted;
  return false;
}

LRESULT CALLBACK PostedCalls::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != Posted) return DefWindowProcW(window, message, wParam, lParam);
  const std::unique_ptr<std::function<void()>> call(
      reinterpret_cast<std::function<void()>*>(lParam));
  (*call)();
  return 0;
}

std::wstring GlobalName(std::string_view kind, std::string_view identity) {
  std::wstring name = L"Global\\usb-transmitter " + Wide(kind) + L" ";
  for (const wchar_t c : Wide(identity))
    name += c == L'\\' ? L'/' : c;
  return name.substr(0, MAX_PATH - 1);
}

HANDLE SharedMutex(const std::wstring& name) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          LockAccess, SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr))
    return nullptr;
  // Opened, when another made it, with only the access that the descriptor gives everyone.
  const HANDLE mutex = CreateMutexExW(&security, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  // LocalFree may change the last error, so it is kept for the caller, including
  // ERROR_ALREADY_EXISTS on success.
  const DWORD error = GetLastError();
  LocalFree(security.lpSecurityDescriptor);
  SetLastError(error);
  return mutex;
}

}  // namespace platform::windows
