#pragma once

// The window system's control under each toolkit control: a Qt widget, or on Windows a window
// (a NativeWidget* is an HWND). The build picks one toolkit; the interface above it is the same.
#ifdef _WIN32
struct HWND__;
namespace toolkit {
using NativeWidget = HWND__;
using NativeWidgetRef = HWND__*;
}  // namespace toolkit
#else
#include <QPointer>
#include <QWidget>
namespace toolkit {
using NativeWidget = QWidget;
// Qt deletes a parent's widgets with it; the control must not delete its own a second time.
using NativeWidgetRef = QPointer<QWidget>;
}  // namespace toolkit
#endif
