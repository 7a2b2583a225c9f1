// The node as a Windows service, driven through the service control manager as an administrator
// drives it: installed by the program, started, fed over loopback, stopped and removed. Wine lists
// no transmitter, so the levels are seen in the service's log as their source. Run in a network
// namespace of its own.
#include <gtest/gtest.h>
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>
// clang-format on

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/Packets.h"
#include "tests/support/win32/Started.h"

namespace {

constexpr DWORD Minute = 60000;

struct Outcome {
  DWORD status = STILL_ACTIVE;
  std::string output;
};

Outcome RunProgram(const std::string& arguments) {
  HANDLE output = nullptr;
  const PROCESS_INFORMATION process = testing_support::StartWritingTo(
      output, testing_support::BesideThisTest("usb-transmitter.exe"), arguments);
  Outcome outcome;
  char buffer[512];
  DWORD read = 0;
  while (ReadFile(output, buffer, sizeof buffer, &read, nullptr) && read > 0)
    outcome.output.append(buffer, read);
  CloseHandle(output);
  if (process.hProcess == nullptr) return outcome;
  WaitForSingleObject(process.hProcess, Minute);
  GetExitCodeProcess(process.hProcess, &outcome.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return outcome;
}

struct ServiceHandle {
  SC_HANDLE handle;
  ~ServiceHandle() {
    if (handle != nullptr) CloseServiceHandle(handle);
  }
};

// Waits, woken by the manager, until the service reaches one of the states in `mask`.
SERVICE_STATUS_PROCESS Await(SC_HANDLE service, DWORD mask) {
  SERVICE_NOTIFYW notify{};
  notify.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
  notify.pfnNotifyCallback = [](void*) {};
  if (NotifyServiceStatusChangeW(service, mask, &notify) == ERROR_SUCCESS) SleepEx(Minute, TRUE);
  return notify.ServiceStatus;
}

// Where the service writes its log, %ProgramData%\usb-transmitter; the environment may not say.
std::string LogFolder() {
  wchar_t* data = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &data) != S_OK) return "";
  std::string folder;
  for (const wchar_t* c = data; *c != L'\0'; ++c)
    folder += static_cast<char>(*c);
  CoTaskMemFree(data);
  return folder + "\\usb-transmitter";
}

std::string Log() {
  std::ifstream file(LogFolder() + "\\usb-transmitter.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Waits, woken by each write to the log's folder, until the log holds `line`.
bool AwaitLine(const std::string& line) {
  HANDLE change = FindFirstChangeNotificationA(
      LogFolder().c_str(), FALSE, FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  bool found = Log().find(line) != std::string::npos;
  while (!found && change != INVALID_HANDLE_VALUE &&
         WaitForSingleObject(change, Minute) == WAIT_OBJECT_0) {
    found = Log().find(line) != std::string::npos;
    FindNextChangeNotification(change);
  }
  if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
  return found || Log().find(line) != std::string::npos;
}

void SendSacn(std::uint16_t universe) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET sender = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  testing_support::E131Frame frame;
  frame.universe = universe;
  frame.data[0] = 200;
  const testing_support::Datagram datagram = frame.Bytes();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(0x7F000001);
  to.sin_port = htons(5568);
  sendto(sender, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()),
         0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  closesocket(sender);
}

TEST(Service, IsInstalledStartedFedStoppedAndRemoved) {
  const Outcome installed = RunProgram("--install-service --sacn 7 --bind 127.0.0.1");
  ASSERT_EQ(installed.status, 0u) << installed.output;
  EXPECT_NE(installed.output.find("installed the service usb-transmitter"), std::string::npos);

  ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  ServiceHandle service{OpenServiceW(manager.handle, L"usb-transmitter", SERVICE_ALL_ACCESS)};
  ASSERT_NE(service.handle, nullptr);
  alignas(QUERY_SERVICE_CONFIGW) char config[8192];
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigW(service.handle, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config),
                                  sizeof config, &needed));
  const auto& settings = *reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config);
  EXPECT_EQ(settings.dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
  const std::wstring command = settings.lpBinaryPathName;
  EXPECT_TRUE(
      command.ends_with(L"usb-transmitter.exe\" --service \"--sacn\" \"7\" \"--bind\" "
                        L"\"127.0.0.1\""))
      << std::string(command.begin(), command.end());

  const Outcome again = RunProgram("--install-service --sacn 7");
  EXPECT_EQ(again.status, 1u);
  EXPECT_NE(again.output.find("installed already"), std::string::npos) << again.output;

  ASSERT_TRUE(StartServiceW(service.handle, 0, nullptr));
  ASSERT_EQ(Await(service.handle, SERVICE_NOTIFY_RUNNING | SERVICE_NOTIFY_STOPPED).dwCurrentState,
            static_cast<DWORD>(SERVICE_RUNNING))
      << Log();
  EXPECT_TRUE(AwaitLine("usb-transmitter: listening to sACN 7.")) << Log();
  SendSacn(7);
  EXPECT_TRUE(AwaitLine("at 127.0.0.1 appeared.")) << Log();

  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status));
  const SERVICE_STATUS_PROCESS stopped = Await(service.handle, SERVICE_NOTIFY_STOPPED);
  EXPECT_EQ(stopped.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(stopped.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));

  // Removed while it runs, as the uninstaller removes it: stopped first, so that its program can
  // go.
  ASSERT_TRUE(StartServiceW(service.handle, 0, nullptr));
  ASSERT_EQ(Await(service.handle, SERVICE_NOTIFY_RUNNING).dwCurrentState,
            static_cast<DWORD>(SERVICE_RUNNING));
  const Outcome removed = RunProgram("--remove-service");
  EXPECT_EQ(removed.status, 0u) << removed.output;
  SERVICE_STATUS_PROCESS after{};
  EXPECT_TRUE(QueryServiceStatusEx(service.handle, SC_STATUS_PROCESS_INFO,
                                   reinterpret_cast<BYTE*>(&after), sizeof after, &needed));
  EXPECT_EQ(after.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  CloseServiceHandle(std::exchange(service.handle, nullptr));
  EXPECT_EQ(OpenServiceW(manager.handle, L"usb-transmitter", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_EQ(RunProgram("--remove-service").status, 1u);
}

// The process that a service's process started, or 0.
DWORD ChildOf(DWORD parent) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD child = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && child == 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) child = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return child;
}

// A service's process that is killed takes its node with it: a service started again would find
// the transmitter and the ports held.
TEST(Service, ItsNodeEndsWithTheServiceProcess) {
  ASSERT_EQ(RunProgram("--install-service --sacn 8 --bind 127.0.0.1").status, 0u);
  ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  ServiceHandle service{OpenServiceW(manager.handle, L"usb-transmitter", SERVICE_ALL_ACCESS)};
  ASSERT_NE(service.handle, nullptr);
  ASSERT_TRUE(StartServiceW(service.handle, 0, nullptr));
  const SERVICE_STATUS_PROCESS running = Await(service.handle, SERVICE_NOTIFY_RUNNING);
  ASSERT_EQ(running.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  const HANDLE node = OpenProcess(SYNCHRONIZE, FALSE, ChildOf(running.dwProcessId));
  ASSERT_NE(node, nullptr);
  const HANDLE host = OpenProcess(PROCESS_TERMINATE, FALSE, running.dwProcessId);
  ASSERT_TRUE(TerminateProcess(host, 1));
  CloseHandle(host);
  EXPECT_EQ(WaitForSingleObject(node, Minute), WAIT_OBJECT_0);
  CloseHandle(node);
  EXPECT_EQ(RunProgram("--remove-service").status, 0u);
}

// A node that ends in failure is reported as a failure, so that the manager's restart on failure
// runs. Here its page cannot be served: where its token should be written, a folder stands.
// Wine keeps no failure actions, so the install says that the restart could not be set.
TEST(Service, ANodeThatFailsEndsTheServiceWithItsExitCode) {
  const std::string token = LogFolder() + "\\token";
  CreateDirectoryA(LogFolder().c_str(), nullptr);
  ASSERT_TRUE(CreateDirectoryA(token.c_str(), nullptr));
  const Outcome installed = RunProgram("--install-service --sacn 9 --http 127.0.0.1:8513");
  ASSERT_EQ(installed.status, 0u) << installed.output;
  EXPECT_NE(installed.output.find("will not be started again after a failure: its restart could "
                                  "not be set (ChangeServiceConfig2 failed: Windows error "),
            std::string::npos)
      << installed.output;
  ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  ServiceHandle service{OpenServiceW(manager.handle, L"usb-transmitter", SERVICE_ALL_ACCESS)};
  ASSERT_NE(service.handle, nullptr);
  ASSERT_TRUE(StartServiceW(service.handle, 0, nullptr));
  Await(service.handle, SERVICE_NOTIFY_STOPPED);
  SERVICE_STATUS_PROCESS ended{};
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceStatusEx(service.handle, SC_STATUS_PROCESS_INFO,
                                   reinterpret_cast<BYTE*>(&ended), sizeof ended, &needed));
  EXPECT_EQ(ended.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(ended.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(ended.dwServiceSpecificExitCode, static_cast<DWORD>(EXIT_FAILURE));
  EXPECT_NE(Log().find("cannot serve the page"), std::string::npos) << Log();
  EXPECT_EQ(RunProgram("--remove-service").status, 0u);
  RemoveDirectoryA(token.c_str());
}

// Started by hand, the service's own mode says what it is for.
TEST(Service, RunOnlyByTheServiceManager) {
  const Outcome outcome = RunProgram("--service --sacn 1");
  EXPECT_EQ(outcome.status, 1u);
  EXPECT_NE(outcome.output.find("--install-service installs the service"), std::string::npos)
      << outcome.output;
}

}  // namespace
