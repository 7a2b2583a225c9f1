#include "app/windows/Service.h"

#include <winsock2.h>
// After winsock2.h:
#include <http.h>
#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace service {
namespace {

constexpr wchar_t Name[] = L"usb-transmitter";
// How long a stop may take: a write to a transmitter that stopped reading gives up only after the
// driver's 5 s timeout.
constexpr DWORD StopWaitHint = 8000;

void Say(const std::string& line) {
  std::fprintf(stderr, "usb-transmitter: %s\n", line.c_str());
}

// Why a call failed, as its error says, with the usual remedy where there is one.
std::string Why(const char* call, DWORD error) {
  return std::string(call) + " failed: " +
         (error == ERROR_ACCESS_DENIED ? "it needs an administrator"
                                       : "Windows error " + std::to_string(error));
}

// Says that the service could not be `done` because `call` failed.
int Failed(const char* done, const char* call, DWORD error = GetLastError()) {
  Say("the service could not be " + std::string(done) + ": " + Why(call, error) + ".");
  return EXIT_FAILURE;
}

struct Handle {
  SC_HANDLE handle;
  ~Handle() {
    if (handle != nullptr) CloseServiceHandle(handle);
  }
};

// The log of the current run, open for a child to inherit as its standard output and error; the
// one before it is kept beside it.
HANDLE OpenLog() {
  // Where programs keep data for every user, %ProgramData%; a service's environment may not say.
  wchar_t* data = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &data) != S_OK) return nullptr;
  const std::wstring folder = std::wstring(data) + L"\\usb-transmitter";
  CoTaskMemFree(data);
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring log = folder + L"\\usb-transmitter.log";
  MoveFileExW(log.c_str(), (folder + L"\\usb-transmitter.old.log").c_str(),
              MOVEFILE_REPLACE_EXISTING);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

// The one service of this process. The control manager's entry point takes no context.
class Service {
 public:
  explicit Service(std::wstring nodeCommand) : nodeCommand_(std::move(nodeCommand)) {
    running = this;
  }
  ~Service() { running = nullptr; }

  static void WINAPI Main(DWORD /*argc*/, LPWSTR* /*argv*/) { running->Serve(); }

  DWORD ExitStatus = EXIT_FAILURE;

 private:
  // The node runs as the headless program does, in a process of its own: a service is started
  // without standard handles, and the C runtime cannot give its stderr a file afterwards.
  void Serve() {
    handle_ = RegisterServiceCtrlHandlerExW(Name, Control, this);
    if (handle_ == nullptr) return;
    Report(SERVICE_START_PENDING);
    const HANDLE log = OpenLog();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = log;
    startup.hStdError = log;
    // The node ends with this process however it ends, so that a service started again never
    // finds the transmitter and the ports held by a node left behind.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    PROCESS_INFORMATION node{};
    if (CreateProcessW(nullptr, nodeCommand_.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &node)) {
      AssignProcessToJobObject(job, node.hProcess);
      ResumeThread(node.hThread);
      // Idle once it waits in its message loop, which is after it took its ports.
      WaitForInputIdle(node.hProcess, INFINITE);
      node_ = node.dwThreadId;
      Report(SERVICE_RUNNING);
      WaitForSingleObject(node.hProcess, INFINITE);
      GetExitCodeProcess(node.hProcess, &ExitStatus);
      CloseHandle(node.hThread);
      CloseHandle(node.hProcess);
    } else {
      Say("the node could not be started: " + Why("CreateProcess", GetLastError()) + ".");
    }
    if (log != nullptr) CloseHandle(log);
    if (job != nullptr) CloseHandle(job);
    Report(SERVICE_STOPPED);
  }

  static DWORD WINAPI Control(DWORD control, DWORD /*type*/, LPVOID /*data*/, LPVOID context) {
    auto* service = static_cast<Service*>(context);
    switch (control) {
      case SERVICE_CONTROL_STOP:
      case SERVICE_CONTROL_SHUTDOWN:
        service->Report(SERVICE_STOP_PENDING);
        // The node ends through its message loop, as on Ctrl+C.
        PostThreadMessageW(service->node_, WM_QUIT, 0, 0);
        return NO_ERROR;
      case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
      default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
  }

  // Called from the service's thread and from the control handler's.
  void Report(DWORD state) {
    const std::lock_guard lock(reporting_);
    if (stopped_) return;  // a stop that came after the end
    stopped_ = state == SERVICE_STOPPED;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Stops are taken once the node waits in its message loop.
    if (state == SERVICE_RUNNING)
      status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    if (state == SERVICE_STOPPED && ExitStatus != EXIT_SUCCESS) {
      status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
      status.dwServiceSpecificExitCode = ExitStatus;
    }
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? ++checkPoint_ : 0;
    status.dwWaitHint = pending ? StopWaitHint : 0;
    if (!SetServiceStatus(handle_, &status)) Say(Why("SetServiceStatus", GetLastError()) + ".");
  }

  static inline Service* running = nullptr;
  std::wstring nodeCommand_;
  SERVICE_STATUS_HANDLE handle_ = nullptr;
  std::atomic<DWORD> node_ = 0;
  std::mutex reporting_;
  DWORD checkPoint_ = 0;
  bool stopped_ = false;
};

// Started again 5 s after a failure, as the Linux unit restarts on failure; the count of failures
// starts again after a day without one. Setting the actions needs SERVICE_CHANGE_CONFIG and
// SERVICE_START access; the flag has them taken also when the service stops with an error of its
// own (a non-zero exit code), not only when its process crashes. Returns 0, or the error.
DWORD RestartOnFailure(SC_HANDLE service) {
  SC_ACTION restart[] = {{.Type = SC_ACTION_RESTART, .Delay = 5000}};
  SERVICE_FAILURE_ACTIONSW actions{.dwResetPeriod = 24 * 60 * 60,
                                   .lpRebootMsg = nullptr,
                                   .lpCommand = nullptr,
                                   .cActions = 1,
                                   .lpsaActions = restart};
  if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions))
    return GetLastError();
  SERVICE_FAILURE_ACTIONS_FLAG flag{.fFailureActionsOnNonCrashFailures = TRUE};
  if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag))
    return GetLastError();
  // Read back: a manager may take the call and keep nothing (Wine's answers ERROR_INVALID_LEVEL).
  alignas(SERVICE_FAILURE_ACTIONSW) BYTE kept[512];
  DWORD needed = 0;
  if (!QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, kept, sizeof kept, &needed))
    return GetLastError();
  const auto& taken = *reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(kept);
  if (taken.cActions != 1 || taken.lpsaActions[0].Type != SC_ACTION_RESTART)
    return ERROR_INVALID_DATA;
  return NO_ERROR;
}

}  // namespace

int Install(const std::wstring& program, const std::wstring& arguments) {
  Handle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE)};
  if (manager.handle == nullptr) return Failed("installed", "OpenSCManager");
  const std::wstring command = L"\"" + program + L"\" --service " + arguments;
  // The least the node needs: a local account without rights elsewhere on the network.
  Handle service{CreateServiceW(manager.handle, Name, L"USB transmitter",
                                SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_QUERY_CONFIG,
                                SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                command.c_str(), nullptr, nullptr, nullptr,
                                L"NT AUTHORITY\\LocalService", L"")};
  if (service.handle == nullptr) {
    const DWORD error = GetLastError();
    if (error != ERROR_SERVICE_EXISTS) return Failed("installed", "CreateService", error);
    Say("the service is installed already: --remove-service removes it.");
    return EXIT_FAILURE;
  }
  wchar_t description[] = L"Drives a USB transmitter from lighting software over sACN and Art-Net.";
  SERVICE_DESCRIPTIONW about{description};
  // The service works without these; the operator is told what it lacks.
  if (!ChangeServiceConfig2W(service.handle, SERVICE_CONFIG_DESCRIPTION, &about))
    Say("the service's description could not be set: " +
        Why("ChangeServiceConfig2", GetLastError()) + ".");
  if (const DWORD error = RestartOnFailure(service.handle); error != NO_ERROR)
    Say("the service will not be started again after a failure: its restart could not be set (" +
        Why("ChangeServiceConfig2", error) + ").");
  Say("installed the service usb-transmitter: it starts at boot, or now with "
      "'sc start usb-transmitter', and writes to "
      "%ProgramData%\\usb-transmitter\\usb-transmitter.log.");
  return EXIT_SUCCESS;
}

bool ReservePage(const std::wstring& url) {
  if (HttpInitialize(HTTPAPI_VERSION_1, HTTP_INITIALIZE_CONFIG, nullptr) != NO_ERROR) return false;
  // Listening (GX) for LocalService, the service's account.
  std::wstring prefix = url;
  wchar_t who[] = L"D:(A;;GX;;;LS)";
  HTTP_SERVICE_CONFIG_URLACL_SET set{};
  set.KeyDesc.pUrlPrefix = prefix.data();
  set.ParamDesc.pStringSecurityDescriptor = who;
  ULONG result =
      HttpSetServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &set, sizeof set, nullptr);
  if (result == ERROR_ALREADY_EXISTS) {  // an earlier install's: made again, for this account
    HttpDeleteServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &set, sizeof set, nullptr);
    result = HttpSetServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &set, sizeof set,
                                         nullptr);
  }
  HttpTerminate(HTTP_INITIALIZE_CONFIG, nullptr);
  if (result == NO_ERROR) return true;
  Say("could not reserve the page's address for the service (Windows error " +
      std::to_string(result) + "): it will not serve its page.");
  return false;
}

int Remove() {
  Handle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
  Handle service{
      manager.handle == nullptr
          ? nullptr
          : OpenServiceW(manager.handle, Name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE)};
  if (service.handle == nullptr) {
    const DWORD error = GetLastError();
    if (error != ERROR_SERVICE_DOES_NOT_EXIST)
      return Failed("removed", manager.handle == nullptr ? "OpenSCManager" : "OpenService", error);
    Say("no service usb-transmitter is installed.");
    return EXIT_FAILURE;
  }
  // Stopped before it goes, so that its program can be replaced or removed after this.
  SERVICE_STATUS status;
  if (!ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) {
    // Marked for deletion all the same: it goes when it stops.
    if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
      Say("the service could not be stopped: " + Why("ControlService", GetLastError()) + ".");
  } else {
    SERVICE_NOTIFYW notify{};
    notify.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
    notify.pfnNotifyCallback = [](void*) {};
    if (NotifyServiceStatusChangeW(service.handle, SERVICE_NOTIFY_STOPPED, &notify) ==
        ERROR_SUCCESS)
      SleepEx(2 * StopWaitHint, TRUE);
  }
  if (!DeleteService(service.handle)) return Failed("removed", "DeleteService");
  Say("removed the service usb-transmitter.");
  return EXIT_SUCCESS;
}

int Run(const std::wstring& program, const std::wstring& arguments) {
  Service service(L"\"" + program + L"\" --headless " + arguments);
  wchar_t name[std::size(Name)];
  std::copy(std::begin(Name), std::end(Name), name);
  const SERVICE_TABLE_ENTRYW table[] = {{name, Service::Main}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    Say("--service is for the service manager: --install-service installs the service.");
    return EXIT_FAILURE;
  }
  return static_cast<int>(service.ExitStatus);
}

}  // namespace service
