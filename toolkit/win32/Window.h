#pragma once

// What the Win32 controls share: text in the system's UTF-16, the control behind a window, and
// the procedure of the windows that hold controls.
#include <windows.h>
// The application's MessageBox, not the system's macro for MessageBoxA.
#undef MessageBox

#include <string>

#include "platform/windows/Win32.h"
#include "toolkit/TWinControl.h"

namespace toolkit {
class TCheckBox;
class TScrollBar;
}  // namespace toolkit

namespace toolkit::win32 {

using platform::windows::Narrow;
using platform::windows::Wide;

// Creates a window of a control: a child of `parent`, or a top-level window without one.
HWND CreateControlWindow(const wchar_t* windowClass, DWORD style, DWORD exStyle, TControl* parent);
// The control that a window draws, or null.
TControl* ControlOf(HWND window);

// The text of a window.
std::string WindowText(HWND window);

// A window that holds controls: the form and the panel. Hands each control the notification that
// the system sends to its parent, and answers everything else as the system does.
LRESULT CALLBACK ContainerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What a scroll bar and a check box make of the notifications that reach their parent.
void Scrolled(TScrollBar& bar, WPARAM request);
void Clicked(TCheckBox& box);

// The font of that description, made once and kept for the program's life.
HFONT FontHandle(const TFont& font);

}  // namespace toolkit::win32
