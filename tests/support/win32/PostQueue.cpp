#include "tests/support/PostQueue.h"

#include <windows.h>

namespace testing_support {

namespace {

constexpr UINT Posted = WM_APP + 1;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != Posted) return DefWindowProcW(window, message, wParam, lParam);
  const std::unique_ptr<std::function<void()>> call(
      reinterpret_cast<std::function<void()>*>(lParam));
  (*call)();
  return 0;
}

}  // namespace

// A message-only window: what is posted to it goes with it.
struct PostQueue::Native {
  Native() {
    static const ATOM registered = [] {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = Procedure;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = L"TestPostQueue";
      return RegisterClassExW(&windowClass);
    }();
    window =
        CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(registered)), L"", 0, 0,
                        0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~Native() {
    // The calls that still wait are freed, not run.
    MSG message;
    while (PeekMessageW(&message, window, Posted, Posted, PM_REMOVE))
      delete reinterpret_cast<std::function<void()>*>(message.lParam);
    DestroyWindow(window);
  }
  HWND window = nullptr;
};

PostQueue::PostQueue() : native_(std::make_unique<Native>()) {}
PostQueue::~PostQueue() = default;

void PostQueue::Post(std::function<void()> call) {
  auto* posted = new std::function<void()>(std::move(call));
  if (PostMessageW(native_->window, Posted, 0, reinterpret_cast<LPARAM>(posted)) == 0)
    delete posted;
}

}  // namespace testing_support
