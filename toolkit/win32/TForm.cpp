#include "toolkit/TForm.h"

#include <algorithm>

#include "toolkit/TApplication.h"
#include "toolkit/win32/Window.h"

namespace toolkit {

// The window's size once the program has set it, kept with the window.
constexpr wchar_t FixedWidth[] = L"FixedWidth";
constexpr wchar_t FixedHeight[] = L"FixedHeight";
// The control that had the focus when the window was last deactivated.
constexpr wchar_t LastFocus[] = L"LastFocus";

// The form's window procedure: its first activation, its fixed size, and its close.
class TForm::ActivationWatch {
 public:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = static_cast<TForm*>(win32::ControlOf(window));
    if (form == nullptr) return win32::ContainerProcedure(window, message, wParam, lParam);
    switch (message) {
      case WM_ACTIVATE:
        // The control that had the focus gets it back when the operator comes back (as a
        // dialog does), so that Space works what it worked before Alt+Tab.
        if (LOWORD(wParam) == WA_INACTIVE) {
          const HWND focused = GetFocus();
          if (focused != nullptr && IsChild(window, focused)) SetPropW(window, LastFocus, focused);
          break;
        }
        // A minimised window is activated before it is restored; it counts once it is up.
        if (HIWORD(wParam) == 0) {
          FocusFirstControl(window);
          form->Activate();
          return 0;
        }
        break;
      case WM_SIZE:
        if ((wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) && GetActiveWindow() == window) {
          FocusFirstControl(window);
          form->Activate();
        }
        break;
      case WM_GETMINMAXINFO: {
        // The window keeps the size that the program gave it: the operator cannot resize it,
        // and maximised it stays as it is.
        const auto width = reinterpret_cast<LONG_PTR>(GetPropW(window, FixedWidth));
        if (width == 0) break;
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        const POINT size{
            static_cast<LONG>(width),
            static_cast<LONG>(reinterpret_cast<LONG_PTR>(GetPropW(window, FixedHeight)))};
        limits->ptMinTrackSize = limits->ptMaxTrackSize = limits->ptMaxSize = size;
        return 0;
      }
      case WM_NCDESTROY:
        RemovePropW(window, LastFocus);
        RemovePropW(window, FixedWidth);
        RemovePropW(window, FixedHeight);
        break;
      case WM_CLOSE:
        // Closing the main form ends the event loop; the controls are destroyed with their
        // objects.
        ShowWindow(window, SW_HIDE);
        if (Application->MainForm() == form) PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return win32::ContainerProcedure(window, message, wParam, lParam);
  }

 private:
  // The keyboard focus goes back to the control that had it last, else to the first control that
  // takes it, or stays with the window.
  static void FocusFirstControl(HWND window) {
    HWND focused = GetFocus();
    if (focused != nullptr && IsChild(window, focused)) return;
    const auto last = static_cast<HWND>(GetPropW(window, LastFocus));
    if (last != nullptr && IsChild(window, last) && IsWindowVisible(last) &&
        IsWindowEnabled(last)) {
      SetFocus(last);
      return;
    }
    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    SetFocus(first != nullptr && IsWindowEnabled(first) ? first : window);
  }
};

namespace {

constexpr wchar_t FormClass[] = L"UsbTransmitterForm";

HWND CreateFormWindow(WNDPROC procedure) {
  static const ATOM registered = [procedure] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, L"MAINICON");
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = FormClass;
    return RegisterClassExW(&windowClass);
  }();
  (void)registered;
  // The panel inside holds the controls, and the dialog keys move between them.
  return win32::CreateControlWindow(FormClass, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                    WS_EX_CONTROLPARENT, nullptr);
}

}  // namespace

TForm::TForm(std::string name, const TFont& font)
    : TWinControl(nullptr, std::move(name), CreateFormWindow(&ActivationWatch::Procedure),
                  TControlClass::Form) {
  SetFont(font);
}

TForm::~TForm() {
  DestroyComponents();
}

std::string TForm::Caption() const {
  return win32::WindowText(Widget());
}

void TForm::SetCaption(const std::string& caption) {
  SetWindowTextW(Widget(), win32::Wide(caption).c_str());
}

void TForm::SetClientSize(int width, int height) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(Widget(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(Widget(), GWL_EXSTYLE)));
  const LONG_PTR frameWidth = frame.right - frame.left;
  const LONG_PTR frameHeight = frame.bottom - frame.top;
  RemovePropW(Widget(), FixedWidth);
  SetWindowPos(Widget(), nullptr, 0, 0, static_cast<int>(frameWidth), static_cast<int>(frameHeight),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetPropW(Widget(), FixedWidth, reinterpret_cast<HANDLE>(frameWidth));
  SetPropW(Widget(), FixedHeight, reinterpret_cast<HANDLE>(frameHeight));
}

void TForm::Show(TShowState state) {
  Place();
  switch (state) {
    case TShowState::Minimized:
      // Hidden behind a minimised taskbar entry: activated when the operator restores it.
      ShowWindow(Widget(), SW_SHOWMINNOACTIVE);
      return;
    case TShowState::Maximized:
      ShowWindow(Widget(), SW_SHOWMAXIMIZED);
      break;
    case TShowState::Normal:
      ShowWindow(Widget(), SW_SHOWNORMAL);
      break;
  }
  // The system sends WM_ACTIVATE from inside these calls, before any queued message is taken.
  SetForegroundWindow(Widget());
  UpdateWindow(Widget());
}

void TForm::Place() {
  // Centred on the desktop that spans all monitors, measured from the primary monitor's origin.
  RECT frame{};
  GetWindowRect(Widget(), &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(Widget(), nullptr, std::max(0, (GetSystemMetrics(SM_CXVIRTUALSCREEN) - width) / 2),
               std::max(0, (GetSystemMetrics(SM_CYVIRTUALSCREEN) - height) / 2), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Activate() {
  if (activated_) return;
  activated_ = true;
  if (OnActivate) Application->HandleEvent([this] { OnActivate(this); });
}

}  // namespace toolkit
