#include "app/linux/Headless.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/DeviceList.h"
#include "app/PairingLink.h"
#include "app/RunNode.h"
#include "app/linux/SystemdNotify.h"
#include "device/linux/LinuxHidBackend.h"
#include "loop/linux/EventLoop.h"
#include "state/StateFiles.h"
#include "state/StateFolder.h"

namespace {

// The watchdog interval that systemd set for this process (sd_watchdog_enabled(3)); 0 for none.
std::chrono::microseconds WatchdogInterval() {
  const char* usec = std::getenv("WATCHDOG_USEC");
  const char* pid = std::getenv("WATCHDOG_PID");
  if (usec == nullptr || (pid != nullptr && std::strtol(pid, nullptr, 10) != ::getpid())) return {};
  return std::chrono::microseconds(std::strtoll(usec, nullptr, 10));
}

// SIGTERM and SIGINT end the node at once through the event loop, so that it exits cleanly with 0
// even while a device write is blocked. Blocked before any thread starts, so that none takes them.
int RunNodeUntilStopped(const CommandLine& options) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const int stopSignals = ::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);

  net::EventLoop loop;
  const auto ending = loop.WatchReadable(stopSignals, [&loop] { loop.Quit(EXIT_SUCCESS); });
  SystemdNotify notify;
  ServiceManager manager{[&notify](const std::string& assignments) { notify.Send(assignments); },
                         WatchdogInterval()};
  // Patches made from the page are kept where the page's token is.
  StateFolder state(StateDirectory(), options.Http.has_value());
  return RunNode(
      options, std::make_unique<device::LinuxHidBackend>(), [&loop] { return loop.Run(); }, manager,
      state);
}

}  // namespace

int RunHeadless(const CommandLine& options) {
  if (options.Pair) return PrintPairingLink(*options.Pair);
  if (options.ListDevices) {
    device::LinuxHidBackend backend;
    return ListDevices(backend);
  }
  return RunNodeUntilStopped(options);
}
