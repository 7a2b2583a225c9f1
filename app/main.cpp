/*
 * Starts the program on Linux, with a window or through RunHeadless. Parsing comes first, and a
 * status from it ends the run. A window also needs a display setting, and its application
 * dispatches the event loop's work.
 */
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <variant>

#include "app/CommandLine.h"
#include "app/DeviceList.h"
#include "app/WindowProgram.h"
#include "app/linux/Headless.h"
#include "device/linux/LinuxHidBackend.h"
#include "loop/linux/EventLoop.h"
#include "toolkit/TApplication.h"

namespace {

// QT_QPA_PLATFORM counts too, as Qt's offscreen platform needs no display; an empty value counts
// as unset.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Qt ends a program that cannot reach its display with an abort and a page of advice.
void PlainFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    qt_message_output(type, context, message);
    return;
  }
  std::fputs("usb-transmitter: the window system could not be started.\n", stderr);
  // Qt aborts once the handler of a fatal message returns, so this must not return.
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = ParseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const CommandLine& options = std::get<CommandLine>(parsed);
  // Chosen before the display check, so these work without a screen.
  if (options.ListDevices || options.Headless || options.Pair) return RunHeadless(options);

  if (!HasDisplay()) {
    std::fputs(
        "usb-transmitter needs a graphical display, and none is set (DISPLAY or "
        "WAYLAND_DISPLAY).\n",
        stderr);
    return EXIT_FAILURE;
  }
  qInstallMessageHandler(PlainFatal);

  // Declared before the application, so destroyed after it: the callback below refers to it.
  net::EventLoop loop;  // the sockets', timers' and devices' loop, which the window's carries
  toolkit::TApplication application(argc, argv);
  application.WatchDescriptor(loop.Fd(), [&loop] { loop.DispatchReady(); });
  toolkit::Application->SetDesktopEntry(USB_TRANSMITTER_APP_ID, USB_TRANSMITTER_ICON,
                                        ":/" USB_TRANSMITTER_APP_ID ".png");
  return RunWindow(options, std::make_unique<device::LinuxHidBackend>());
}
