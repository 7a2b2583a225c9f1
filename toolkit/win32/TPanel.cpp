/*
 * Makes panels as windows of their own class, whose procedure paints the raised edge and leaves
 * other messages to ContainerProcedure, which hands on what the controls inside report.
 */
#include "toolkit/TPanel.h"

#include "toolkit/win32/Window.h"

namespace toolkit {

namespace {

constexpr wchar_t PanelClass[] = L"UsbTransmitterPanel";

// A raised edge inside the single border.
LRESULT CALLBACK PanelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // BeginPaint also validates the window's update region; without it the system would keep sending
  // WM_PAINT.
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    DrawEdge(context, &client, BDR_RAISEDOUTER, BF_RECT);
    EndPaint(window, &paint);
    return 0;
  }
  return win32::ContainerProcedure(window, message, wParam, lParam);
}

HWND CreatePanelWindow(TWinControl& parent) {
  // The static's initializer runs once, at the first panel, so later panels do not register the
  // same class name again.
  static const ATOM registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = PanelProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // A class names a system colour as its index plus one, which keeps index 0 apart from a null
    // brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = PanelClass;
    return RegisterClassExW(&windowClass);
  }();
  (void)registered;
  return win32::CreateControlWindow(PanelClass, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPSIBLINGS,
                                    WS_EX_CONTROLPARENT, &parent);
}

}  // namespace

TPanel::TPanel(TWinControl& parent, std::string name)
    : TWinControl(&parent, std::move(name), CreatePanelWindow(parent), Class) {}

}  // namespace toolkit
