// The program on Windows: the same window and node, on the system's own controls, HID API and
// sockets.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <variant>

#include "app/CommandLine.h"
#include "app/DeviceList.h"
#include "app/Node.h"
#include "app/WindowProgram.h"
#include "device/windows/SystemHidApi.h"
#include "device/windows/WindowsHidBackend.h"
#include "toolkit/TApplication.h"

namespace {

DWORD mainThread = 0;

std::unique_ptr<device::HidBackend> Backend() {
  return std::make_unique<device::WindowsHidBackend>(std::make_shared<device::SystemHidApi>());
}

// Ctrl+C, Ctrl+Break and the console's close end the node through its message loop.
BOOL WINAPI Stop(DWORD /*event*/) {
  PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
  return TRUE;
}

int RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A windowed program gets no console of its own: its lines go to the console that started it,
  // unless they are redirected.
  if (GetStdHandle(STD_ERROR_HANDLE) == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
  // Each line as it happens, as on Linux: the C runtime here buffers a stderr that is a pipe.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  const auto parsed = ParseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const CommandLine& options = std::get<CommandLine>(parsed);
  if (options.ListDevices) return ListDevices(*Backend());
  if (options.Headless) {
    mainThread = GetCurrentThreadId();
    SetConsoleCtrlHandler(Stop, TRUE);
    return RunNode(options, Backend(), RunMessageLoop);
  }
  toolkit::TApplication application(argc, argv);
  return RunWindow(options, Backend());
}
