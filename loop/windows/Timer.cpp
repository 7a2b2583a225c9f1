#include "loop/Timer.h"

#include <windows.h>

#include "platform/windows/Win32.h"

namespace net {

namespace {

// The timer's window procedure: WM_TIMER names the timer by its window.
LRESULT CALLBACK Expired(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_TIMER) return DefWindowProcW(window, message, wParam, lParam);
  KillTimer(window, wParam);
  auto* expired = platform::windows::UserOf<std::function<void()>>(window);
  if (expired != nullptr) (*expired)();
  return 0;
}

}  // namespace

// A message-only window whose system timer runs once per start.
struct Timer::Native {
  std::function<void()> expired;
  HWND window = nullptr;
};

Timer::Timer(std::function<void()> expired) : native_(std::make_unique<Native>()) {
  native_->expired = std::move(expired);
  native_->window =
      platform::windows::MessageWindow(L"UsbTransmitterTimer", Expired, &native_->expired);
}

Timer::~Timer() {
  DestroyWindow(native_->window);
}

void Timer::Start(std::chrono::milliseconds wait) {
  SetTimer(native_->window, 1, static_cast<UINT>(wait.count()), nullptr);
}

void Timer::Stop() {
  KillTimer(native_->window, 1);
}

}  // namespace net
