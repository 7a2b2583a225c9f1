#include "toolkit/TApplication.h"

#include "toolkit/win32/Window.h"

namespace toolkit {

TApplication* Application = nullptr;

namespace {

// The show state that Windows hands the program: a shortcut's "Run: maximised" gives 3,
// "Run: minimised" 7. Every other state shows the window normally.
TShowState StartupShowState() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0) return TShowState::Normal;
  switch (startup.wShowWindow) {
    case SW_SHOWMAXIMIZED:
      return TShowState::Maximized;
    case SW_SHOWMINNOACTIVE:
      return TShowState::Minimized;
    default:
      return TShowState::Normal;
  }
}

}  // namespace

struct TApplication::Native {
  // The system's modal box, captioned with the title; the errors that came meanwhile follow.
  static void RunBox(TApplication& application, const std::string& text, UINT style);

  platform::windows::PostedCalls posts;
};

TApplication::TApplication(int& /*argc*/, char** /*argv*/)
    : native_(std::make_unique<Native>()), showState_(StartupShowState()) {
  Application = this;
}

TApplication::~TApplication() {
  forms_.clear();
  Application = nullptr;
}

void TApplication::SetDesktopEntry(const std::string& /*desktopId*/,
                                   const std::string& /*iconFile*/,
                                   const std::string& /*fallback*/) {
  // The icon is the program's own resource, which the window class carries; Windows groups the
  // windows by the program's path.
}

int TApplication::Run() {
  mainForm_->Show(showState_);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab, Shift+Tab and Space work the controls as in a dialog.
    if (IsDialogMessageW(mainForm_->Widget(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

void TApplication::Post(std::function<void()> call) {
  native_->posts.Post(std::move(call));
}

void TApplication::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TApplication::AwaitFirstPaint() {
  // The operator sees the window first: its paint is made now instead of after the box.
  if (mainForm_ != nullptr) UpdateWindow(mainForm_->Widget());
}

NativeWidget* TApplication::BoxParent() const {
  // Owned by the shown window, the box keeps it from input while it is open.
  return mainForm_ != nullptr && IsWindowVisible(mainForm_->Widget()) ? mainForm_->Widget()
                                                                      : nullptr;
}

void TApplication::MessageBox(const std::string& text) {
  AwaitFirstPaint();
  Native::RunBox(*this, text, MB_OK);
}

void TApplication::ShowException(const std::string& message) {
  // Never two boxes on top of each other: an error during a box waits for it to close.
  if (boxesOpen_ > 0) {
    pendingErrors_.push_back(message);
    return;
  }
  AwaitFirstPaint();
  Native::RunBox(*this, ErrorBoxText(message), MB_OK | MB_ICONERROR);
}

void TApplication::Native::RunBox(TApplication& application, const std::string& text, UINT style) {
  HWND owner = application.BoxParent();
  ++application.boxesOpen_;
  ::MessageBoxW(owner, win32::Wide(text).c_str(), win32::Wide(application.title_).c_str(),
                style | (owner == nullptr ? MB_TASKMODAL : 0));
  --application.boxesOpen_;
  application.ShowPendingErrors();
}

}  // namespace toolkit
