#include "device/windows/SystemHidApi.h"

// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <dbt.h>
#include <setupapi.h>
// After setupapi.h, which it builds on.
#include <cfgmgr32.h>
// mingw-w64's HID headers are C declarations without a C++ guard.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace device {

// A wait for the process that holds a device to end.
struct SystemHidApi::Watch {
  HANDLE owner = nullptr;
  HANDLE wait = nullptr;
  HWND window = nullptr;
};

// What a holder keeps while it holds a device: the mutex that it owns, and a mapping that names it
// to watchers.
struct SystemHidApi::Taken {
  HANDLE mutex = nullptr;
  HANDLE owner = nullptr;
};

namespace {

// A call posted to the window's thread; its function object travels in the message.
constexpr UINT Posted = WM_APP + 1;
// A device's owner let go of it; the watch travels in the message.
constexpr UINT Released = WM_APP + 2;

// The names of the mutex that a process owns while it holds the device, and of the mapping that
// holds its process ID. Kernel object names take no backslash after their namespace's.
std::string ObjectName(const char* kind, const std::string& identity) {
  std::string name = std::string("Local\\usb-transmitter ") + kind + " ";
  for (const char c : identity)
    name += c == '\\' ? '/' : c;
  return name.substr(0, MAX_PATH - 1);
}

// Device interfaces that arrive or are removed (the filter asks for HID interfaces only), posted
// calls, and released devices.
LRESULT CALLBACK Notified(HWND window, UINT message, WPARAM event, LPARAM data) {
  auto* api = reinterpret_cast<SystemHidApi*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_DEVICECHANGE &&
      (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) && data != 0 &&
      reinterpret_cast<const DEV_BROADCAST_HDR*>(data)->dbch_devicetype ==
          DBT_DEVTYP_DEVICEINTERFACE) {
    if (api != nullptr) api->DevicesChanged();
    return TRUE;
  }
  if (message == Posted) {
    const std::unique_ptr<std::function<void()>> call(
        reinterpret_cast<std::function<void()>*>(data));
    (*call)();
    return 0;
  }
  if (message == Released) {
    if (api != nullptr) api->Released(reinterpret_cast<void*>(data));
    return 0;
  }
  return DefWindowProcA(window, message, event, data);
}

VOID CALLBACK OnReleased(PVOID context, BOOLEAN /*timedOut*/) {
  auto* watch = static_cast<SystemHidApi::Watch*>(context);
  PostMessageA(watch->window, Released, 0, reinterpret_cast<LPARAM>(watch));
}

}  // namespace

SystemHidApi::~SystemHidApi() {
  for (Watch* watch : watches_) {
    UnregisterWaitEx(watch->wait, INVALID_HANDLE_VALUE);  // returns once no callback runs
    CloseHandle(watch->owner);
    delete watch;
  }
  if (notification_ != nullptr) UnregisterDeviceNotification(notification_);
  if (window_ == nullptr) return;
  // Calls that were posted and never ran go with the window.
  MSG waiting;
  while (PeekMessageA(&waiting, static_cast<HWND>(window_), Posted, Posted, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(waiting.lParam);
  }
  DestroyWindow(static_cast<HWND>(window_));
}

bool SystemHidApi::MakeWindow() {
  if (window_ != nullptr) return true;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Notified;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = WindowClass;
  RegisterClassA(&windowClass);  // fails harmlessly when a former watcher registered it
  const HWND window = CreateWindowExA(0, WindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      windowClass.hInstance, nullptr);
  if (window == nullptr) return false;
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  window_ = window;
  return true;
}

bool SystemHidApi::WatchDevices(std::function<void()> changed) {
  changed_ = std::move(changed);
  if (notification_ != nullptr) return true;
  if (!MakeWindow()) return false;
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HidD_GetHidGuid(&filter.dbcc_classguid);
  notification_ =
      RegisterDeviceNotificationA(static_cast<HWND>(window_), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  return notification_ != nullptr;
}

void SystemHidApi::DevicesChanged() {
  if (changed_) changed_();
}

void SystemHidApi::Post(std::function<void()> call) {
  if (!MakeWindow()) return;
  auto* posted = new std::function<void()>(std::move(call));
  if (!PostMessageA(static_cast<HWND>(window_), Posted, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;
  }
}

std::vector<std::string> SystemHidApi::InterfacePaths() {
  GUID hid;
  HidD_GetHidGuid(&hid);
  const HDEVINFO set =
      SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return {};
  std::vector<std::string> paths;
  SP_DEVICE_INTERFACE_DATA entry{};
  entry.cbSize = sizeof entry;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &entry); ++i) {
    // The first call tells the size of the detail, the second fills it.
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &entry, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    auto storage = std::make_unique<unsigned char[]>(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &entry, detail, size, nullptr, nullptr)) {
      paths.emplace_back(detail->DevicePath);
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

HidApi::Handle SystemHidApi::Open(const std::string& path, Access access, bool& accessDenied) {
  // No overlapped I/O: each write is synchronous, on the device's writer thread.
  const HANDLE device =
      CreateFileA(path.c_str(), access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    // Another program that holds the device alone refuses it as surely as its permissions do.
    accessDenied =
        GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION;
    return nullptr;
  }
  return device;
}

bool SystemHidApi::GetAttributes(Handle device, Attributes& attributes) {
  HIDD_ATTRIBUTES got{};
  got.Size = sizeof got;
  if (!HidD_GetAttributes(device, &got)) return false;
  attributes = {got.VendorID, got.ProductID};
  return true;
}

std::string SystemHidApi::SerialNumber(Handle device) {
  // USB string descriptors hold at most 126 UTF-16 units; the call wants room for a terminator.
  wchar_t text[127] = {};
  if (!HidD_GetSerialNumberString(device, text, sizeof text - sizeof text[0])) return {};
  char utf8[4 * 127] = {};
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr) == 0)
    return {};
  return utf8;
}

std::string SystemHidApi::LocationPath(const std::string& interfacePath) {
  GUID hid;
  HidD_GetHidGuid(&hid);
  const HDEVINFO set =
      SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return {};
  std::string location;
  SP_DEVICE_INTERFACE_DATA entry{};
  entry.cbSize = sizeof entry;
  SP_DEVINFO_DATA hidDevice{};
  hidDevice.cbSize = sizeof hidDevice;
  DEVINST usbDevice = 0;
  char paths[1024] = {};  // REG_MULTI_SZ: the first path, then the others
  ULONG size = sizeof paths - 2;
  DWORD detailSize = 0;
  if (SetupDiOpenDeviceInterfaceA(set, interfacePath.c_str(), 0, &entry)) {
    // The first call tells the size of the detail, the second fills it and names the device.
    SetupDiGetDeviceInterfaceDetailA(set, &entry, nullptr, 0, &detailSize, nullptr);
    auto storage = std::make_unique<unsigned char[]>(std::max<DWORD>(detailSize, 8));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (detailSize >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) &&
        SetupDiGetDeviceInterfaceDetailA(set, &entry, detail, detailSize, nullptr, &hidDevice) &&
        CM_Get_Parent(&usbDevice, hidDevice.DevInst, 0) == CR_SUCCESS &&
        CM_Get_DevNode_Registry_PropertyA(usbDevice, CM_DRP_LOCATION_PATHS, nullptr, paths, &size,
                                          0) == CR_SUCCESS) {
      location = paths;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return location;
}

bool SystemHidApi::GetOutputReportByteLength(Handle device, std::size_t& length) {
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!HidD_GetPreparsedData(device, &preparsed)) return false;
  HIDP_CAPS caps{};
  const bool got = HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
  HidD_FreePreparsedData(preparsed);
  if (got) length = caps.OutputReportByteLength;
  return got;
}

bool SystemHidApi::Write(Handle device, const void* report, std::size_t length) {
  DWORD written = 0;
  return WriteFile(device, report, static_cast<DWORD>(length), &written, nullptr) &&
         written == length;
}

void SystemHidApi::Close(Handle device) {
  CloseHandle(device);
}

HidApi::Handle SystemHidApi::LockDevice(const std::string& identity) {
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, ObjectName("device", identity).c_str());
  if (mutex == nullptr) return nullptr;
  // Abandoned: its holder ended without letting go, and this thread owns it now.
  const DWORD got = WaitForSingleObject(mutex, 0);
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return nullptr;
  }
  // Watchers wait for this process to end: a wait on the mutex would own it when satisfied.
  const HANDLE owner = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          sizeof(DWORD), ObjectName("holder", identity).c_str());
  if (owner != nullptr) {
    if (void* view = MapViewOfFile(owner, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
      *static_cast<DWORD*>(view) = GetCurrentProcessId();
      UnmapViewOfFile(view);
    }
  }
  return new Taken{mutex, owner};
}

void SystemHidApi::UnlockDevice(Handle taken) {
  const std::unique_ptr<Taken> held(static_cast<Taken*>(taken));
  if (held->owner != nullptr) CloseHandle(held->owner);
  ReleaseMutex(held->mutex);
  CloseHandle(held->mutex);
}

bool SystemHidApi::HeldElsewhere(const std::string& identity) {
  const HANDLE mutex =
      OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, ObjectName("device", identity).c_str());
  if (mutex == nullptr) return false;
  const DWORD got = WaitForSingleObject(mutex, 0);
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return got == WAIT_TIMEOUT;
}

void SystemHidApi::WatchRelease(const std::string& identity) {
  if (!MakeWindow()) return;
  // The holder's process, from the ID that it published; gone already, it is as good as released.
  HANDLE owner = nullptr;
  if (const HANDLE mapping =
          OpenFileMappingA(FILE_MAP_READ, FALSE, ObjectName("holder", identity).c_str())) {
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
      owner = OpenProcess(SYNCHRONIZE, FALSE, *static_cast<const DWORD*>(view));
      UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
  }
  if (owner == nullptr) {
    Post([this] { DevicesChanged(); });
    return;
  }
  auto* watch = new Watch{owner, nullptr, static_cast<HWND>(window_)};
  if (!RegisterWaitForSingleObject(&watch->wait, owner, OnReleased, watch, INFINITE,
                                   WT_EXECUTEONLYONCE)) {
    CloseHandle(owner);
    delete watch;
    return;
  }
  watches_.push_back(watch);
}

void SystemHidApi::Released(void* released) {
  auto* watch = static_cast<Watch*>(released);
  const auto it = std::find(watches_.begin(), watches_.end(), watch);
  if (it == watches_.end()) return;
  watches_.erase(it);
  UnregisterWait(watch->wait);  // it ran once and will not again
  CloseHandle(watch->owner);
  delete watch;
  DevicesChanged();
}

}  // namespace device
