#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "device/linux/LinuxHidBackend.h"
#include "toolkit/TApplication.h"
#include "ui/Unit1.h"

namespace {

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
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fputs(
        "usb-transmitter needs a graphical display, and none is set (DISPLAY or "
        "WAYLAND_DISPLAY).\n",
        stderr);
    return EXIT_FAILURE;
  }
  qInstallMessageHandler(PlainFatal);

  toolkit::TApplication application(argc, argv);
  toolkit::Application->SetTitle("USB transmitter");
  toolkit::Application->CreateForm(Form1, std::make_unique<device::LinuxHidBackend>());
  return toolkit::Application->Run();
}
