/*
 * Records each message box of this thread and then dismisses it by key, so a modal call in a test
 * returns without an operator. The activation hook only spots the box and posts the work; the
 * box's own message loop later reads it, runs the test's callback and receives the key.
 */
#include "tests/support/BoxWatcher.h"

#include <utility>

#include "tests/support/win32/WindowsOf.h"
#include "toolkit/TApplication.h"

namespace testing_support {

// A hook on the thread's window activations finds each message box (the system's dialog class)
// as it comes up, after its texts are set.
class BoxWatcher::Watch {
 public:
  explicit Watch(BoxWatcher& watcher) : watcher_(watcher) {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, &Watch::Hook, nullptr, GetCurrentThreadId());
  }
  ~Watch() {
    UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    // A hook procedure gets no user pointer, hence the static current_: one watcher can be active
    // at a time.
    if (code == HCBT_ACTIVATE && current_ != nullptr)
      current_->Activated(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  void Activated(HWND box) {
    // A box can be activated repeatedly; the window property limits it to one record and one
    // answer.
    if (ClassOf(box) != "#32770" || GetPropW(box, L"Seen") != nullptr) return;
    SetPropW(box, L"Seen", box);
    // Read and answered from the box's own message loop, once the box has its texts.
    toolkit::Application->Post([this, box] {
      watcher_.Shown.push_back(Read(box));
      // Cleared before it runs, so the callback serves one box and may set another for the next.
      if (watcher_.WhileOpen) std::exchange(watcher_.WhileOpen, nullptr)();
      const auto key = static_cast<WPARAM>(watcher_.DismissKey);
      PostMessageW(box, WM_KEYDOWN, key, 1);
      // The high bits mark a key that was down and is now released.
      PostMessageW(box, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
    });
  }

  static Box Read(HWND box) {
    Box seen{TextOf(box), "", BoxIcon::None, 0, "", false};
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child)) continue;
      if (ClassOf(child) == "Button") {
        // Every visible button is counted, but only the first supplies the text and icon.
        if (seen.Buttons++ == 0) {
          seen.ButtonText = TextOf(child);
          seen.ButtonHasIcon = SendMessageW(child, BM_GETIMAGE, IMAGE_ICON, 0) != 0;
        }
      } else if (ClassOf(child) == "Static") {
        const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
          if (icon != nullptr)
            seen.Icon = icon == LoadIconW(nullptr, MAKEINTRESOURCEW(32513))  // IDI_ERROR
                            ? BoxIcon::Error
                            : BoxIcon::Other;
        } else if (seen.Text.empty()) {
          seen.Text = TextOf(child);
        }
      }
    }
    return seen;
  }

  static inline Watch* current_ = nullptr;
  BoxWatcher& watcher_;
  HHOOK hook_ = nullptr;
};

BoxWatcher::BoxWatcher() : DismissKey(VK_RETURN), watch_(std::make_unique<Watch>(*this)) {}

BoxWatcher::~BoxWatcher() = default;

}  // namespace testing_support
