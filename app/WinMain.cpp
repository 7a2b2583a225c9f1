// The program on Windows: the same window and node, on the system's own controls, HID API and
// sockets.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/CommandLine.h"
#include "app/DeviceList.h"
#include "app/PairingLink.h"
#include "app/RunNode.h"
#include "app/WindowProgram.h"
#include "app/windows/Service.h"
#include "device/windows/SystemHidApi.h"
#include "device/windows/WindowsHidBackend.h"
#include "loop/Ipv4Interfaces.h"
#include "platform/windows/Win32.h"
#include "state/StateFiles.h"
#include "state/StateFolder.h"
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

// The program's own path, and its arguments but `skipped` as the service is to run with them, each
// quoted as CommandLineToArgvW reads it back.
std::pair<std::wstring, std::wstring> ServiceCommand(const std::vector<std::string>& arguments,
                                                     const char* skipped) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring line;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == skipped) continue;
    if (!line.empty()) line += L' ';
    line += platform::windows::Quoted(platform::windows::Wide(argument));
  }
  return {path, line};
}

}  // namespace

int main() {
  // A windowed program gets no console of its own: its lines go to the console that started it,
  // unless they are redirected.
  if (GetStdHandle(STD_ERROR_HANDLE) == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
  // Each line as it happens, as on Linux: the C runtime here buffers a stderr that is a pipe.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // The arguments as the system keeps them, in UTF-16, so that names in any script arrive whole:
  // the C runtime's argv is in the ANSI code page.
  const std::vector<std::string> given = platform::windows::Arguments(GetCommandLineW());
  std::vector<char*> argv;
  for (const std::string& argument : given)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;
  const auto parsed = ParseCommandLine(argc, argv.data());
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const CommandLine& options = std::get<CommandLine>(parsed);
  if (options.ListDevices) return ListDevices(*Backend());
  if (options.Pair) return PrintPairingLink(*options.Pair);
  switch (options.Service) {
    case ServiceAction::None:
      break;
    case ServiceAction::Install: {
      const auto [program, arguments] = ServiceCommand(given, "--install-service");
      const int installed = service::Install(program, arguments);
      if (installed == EXIT_SUCCESS && options.Http) {
        const std::string url = "http://" + net::Ipv4Text(options.Http->Address) + ":" +
                                std::to_string(options.Http->Port) + "/";
        service::ReservePage(std::wstring(url.begin(), url.end()));
      }
      return installed;
    }
    case ServiceAction::Remove:
      return service::Remove();
    case ServiceAction::Run: {
      const auto [program, arguments] = ServiceCommand(given, "--service");
      return service::Run(program, arguments);
    }
  }
  if (options.Headless) {
    mainThread = GetCurrentThreadId();
    SetConsoleCtrlHandler(Stop, TRUE);
    // Patches made from the page are kept where the page's token is.
    StateFolder state(StateDirectory(), options.Http.has_value());
    return RunNode(options, Backend(), RunMessageLoop, {}, state);
  }
  toolkit::TApplication application(argc, argv.data());
  return RunWindow(options, Backend());
}
