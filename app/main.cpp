#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtGlobal>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <variant>

#include "app/CommandLine.h"
#include "app/DeviceList.h"
#include "app/Node.h"
#include "app/WindowProgram.h"
#include "app/linux/SystemdNotify.h"
#include "device/linux/LinuxHidBackend.h"
#include "toolkit/TApplication.h"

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

// The watchdog interval that systemd set for this process (sd_watchdog_enabled(3)); 0 for none.
std::chrono::microseconds WatchdogInterval() {
  const char* usec = std::getenv("WATCHDOG_USEC");
  const char* pid = std::getenv("WATCHDOG_PID");
  if (usec == nullptr || (pid != nullptr && std::strtol(pid, nullptr, 10) != ::getpid())) return {};
  return std::chrono::microseconds(std::strtoll(usec, nullptr, 10));
}

// SIGTERM and SIGINT end the node at once through the event loop, so that it exits cleanly with 0
// even while a device write is blocked. Blocked before any thread starts, so that none takes them.
int RunHeadless(const CommandLine& options) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const int stopSignals = ::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);

  int argc = 1;
  char name[] = "usb-transmitter";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  QSocketNotifier ending(stopSignals, QSocketNotifier::Read);
  QObject::connect(&ending, &QSocketNotifier::activated, &application,
                   [] { QCoreApplication::quit(); });
  SystemdNotify notify;
  ServiceManager manager{[&notify](const std::string& assignments) { notify.Send(assignments); },
                         WatchdogInterval()};
  return RunNode(
      options, std::make_unique<device::LinuxHidBackend>(), [] { return QCoreApplication::exec(); },
      manager);
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = ParseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const CommandLine& options = std::get<CommandLine>(parsed);
  if (options.ListDevices) {
    device::LinuxHidBackend backend;
    return ListDevices(backend);
  }
  if (options.Headless) return RunHeadless(options);

  if (!HasDisplay()) {
    std::fputs(
        "usb-transmitter needs a graphical display, and none is set (DISPLAY or "
        "WAYLAND_DISPLAY).\n",
        stderr);
    return EXIT_FAILURE;
  }
  qInstallMessageHandler(PlainFatal);

  toolkit::TApplication application(argc, argv);
  toolkit::Application->SetDesktopEntry(USB_TRANSMITTER_APP_ID, USB_TRANSMITTER_ICON,
                                        ":/" USB_TRANSMITTER_APP_ID ".png");
  return RunWindow(options, std::make_unique<device::LinuxHidBackend>());
}
