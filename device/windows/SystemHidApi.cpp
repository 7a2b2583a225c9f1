#include "device/windows/SystemHidApi.h"

// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <dbt.h>
#include <setupapi.h>
// After setupapi.h, which it builds on.
#include <cfgmgr32.h>
#include <sddl.h>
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

#include "platform/windows/Win32.h"

namespace device {

// A wait for the process that holds a device to end.
struct SystemHidApi::Watch {
  HANDLE owner = nullptr;
  HANDLE wait = nullptr;
  SystemHidApi* api = nullptr;
  platform::windows::PostedCalls* posts = nullptr;
};

// What a holder keeps while it holds a device: the mutex that it owns, and a mapping that names it
// to watchers.
struct SystemHidApi::Taken {
  HANDLE mutex = nullptr;
  HANDLE owner = nullptr;
};

namespace {

using platform::windows::GlobalName;

// The holder's process ID is published in a mapping that every session sees where the holder may
// make one there (the service may; a user's window needs SeCreateGlobalPrivilege, which
// administrators have), else in its own session's.
std::wstring LocalName(const std::wstring& global) {
  return L"Local" + global.substr(global.find(L'\\'));
}

HANDLE PublishHolder(const std::string& identity) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          platform::windows::PublishedAccess, SDDL_REVISION_1, &security.lpSecurityDescriptor,
          nullptr))
    return nullptr;
  const std::wstring name = GlobalName("holder", identity);
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &security, PAGE_READWRITE, 0,
                                      sizeof(DWORD), name.c_str());
  if (mapping == nullptr)
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &security, PAGE_READWRITE, 0, sizeof(DWORD),
                                 LocalName(name).c_str());
  LocalFree(security.lpSecurityDescriptor);
  if (mapping == nullptr) return nullptr;
  if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
    *static_cast<DWORD*>(view) = GetCurrentProcessId();
    UnmapViewOfFile(view);
  }
  return mapping;
}

// The holder's process, opened for a wait; null when it published nowhere that this process sees.
HANDLE HolderProcess(const std::string& identity) {
  const std::wstring name = GlobalName("holder", identity);
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  if (mapping == nullptr) mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, LocalName(name).c_str());
  if (mapping == nullptr) return nullptr;
  HANDLE owner = nullptr;
  if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
    owner = OpenProcess(SYNCHRONIZE, FALSE, *static_cast<const DWORD*>(view));
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return owner;
}

// Device interfaces that arrive or are removed (the filter asks for HID interfaces only).
LRESULT CALLBACK Notified(HWND window, UINT message, WPARAM event, LPARAM data) {
  if (message == WM_DEVICECHANGE &&
      (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) && data != 0 &&
      reinterpret_cast<const DEV_BROADCAST_HDR*>(data)->dbch_devicetype ==
          DBT_DEVTYP_DEVICEINTERFACE) {
    if (auto* api = platform::windows::UserOf<SystemHidApi>(window)) api->DevicesChanged();
    return TRUE;
  }
  return DefWindowProcW(window, message, event, data);
}

// On the system's wait thread: the release is handed to the watching thread's loop.
VOID CALLBACK OnReleased(PVOID context, BOOLEAN /*timedOut*/) {
  auto* watch = static_cast<SystemHidApi::Watch*>(context);
  watch->posts->Post([watch] { watch->api->Released(watch); });
}

}  // namespace

SystemHidApi::SystemHidApi(std::chrono::milliseconds writeTimeout) : writeTimeout_(writeTimeout) {}

SystemHidApi::~SystemHidApi() {
  for (Watch* watch : watches_) {
    UnregisterWaitEx(watch->wait, INVALID_HANDLE_VALUE);  // returns once no callback runs
    CloseHandle(watch->owner);
    delete watch;
  }
  if (notification_ != nullptr) UnregisterDeviceNotification(notification_);
  if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
  // Calls that were posted and never ran go with posts_.
}

void SystemHidApi::MakePosts() {
  if (posts_ == nullptr) posts_ = std::make_unique<platform::windows::PostedCalls>();
}

bool SystemHidApi::WatchDevices(std::function<void()> changed) {
  changed_ = std::move(changed);
  if (notification_ != nullptr) return true;
  MakePosts();
  if (window_ == nullptr) window_ = platform::windows::MessageWindow(WindowClass, Notified, this);
  if (window_ == nullptr) return false;
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HidD_GetHidGuid(&filter.dbcc_classguid);
  notification_ =
      RegisterDeviceNotificationW(static_cast<HWND>(window_), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  return notification_ != nullptr;
}

void SystemHidApi::DevicesChanged() {
  if (changed_) changed_();
}

void SystemHidApi::Post(std::function<void()> call) {
  MakePosts();
  posts_->Post(std::move(call));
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
  // Overlapped, so that a write can be given up (see Write).
  const HANDLE device = CreateFileA(
      path.c_str(), access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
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

HidHandle::WriteResult SystemHidApi::Write(Handle device, const void* report, std::size_t length) {
  // A synchronous WriteFile to a transmitter that stops reading never returns: the write goes
  // overlapped, and what the device has not taken in time is cancelled, as hidapi's Windows
  // backend does.
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return HidHandle::WriteResult::Failed;
  DWORD written = 0;
  bool done = WriteFile(device, report, static_cast<DWORD>(length), nullptr, &overlapped);
  bool timedOut = false;
  if (done || GetLastError() == ERROR_IO_PENDING) {
    timedOut = WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(writeTimeout_.count())) !=
               WAIT_OBJECT_0;
    if (timedOut) CancelIoEx(device, &overlapped);
    // The write owns `overlapped` until it has ended, cancelled or not.
    done = GetOverlappedResult(device, &overlapped, &written, TRUE) && written == length;
  }
  CloseHandle(overlapped.hEvent);
  if (done) return HidHandle::WriteResult::Done;
  return timedOut ? HidHandle::WriteResult::TimedOut : HidHandle::WriteResult::Failed;
}

void SystemHidApi::Close(Handle device) {
  CloseHandle(device);
}

HidApi::Handle SystemHidApi::LockDevice(const std::string& identity) {
  const HANDLE mutex = platform::windows::SharedMutex(GlobalName("device", identity));
  if (mutex == nullptr) return nullptr;
  // Abandoned: its holder ended without letting go, and this thread owns it now.
  const DWORD got = WaitForSingleObject(mutex, 0);
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return nullptr;
  }
  // Watchers wait for this process to end: a thread pool's wait cannot take a mutex.
  return new Taken{mutex, PublishHolder(identity)};
}

void SystemHidApi::UnlockDevice(Handle taken) {
  const std::unique_ptr<Taken> held(static_cast<Taken*>(taken));
  if (held->owner != nullptr) CloseHandle(held->owner);
  ReleaseMutex(held->mutex);
  CloseHandle(held->mutex);
}

bool SystemHidApi::HeldElsewhere(const std::string& identity) {
  const HANDLE mutex =
      OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, GlobalName("device", identity).c_str());
  if (mutex == nullptr) return false;
  const DWORD got = WaitForSingleObject(mutex, 0);
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return got == WAIT_TIMEOUT;
}

void SystemHidApi::WatchRelease(const std::string& identity) {
  MakePosts();
  const HANDLE owner = HolderProcess(identity);
  if (owner == nullptr) {
    // Gone already, it is as good as released. A holder in another session that could publish
    // only in its own is not seen: the transmitter is tried again at the next device change.
    if (!HeldElsewhere(identity)) posts_->Post([this] { DevicesChanged(); });
    return;
  }
  auto* watch = new Watch{owner, nullptr, this, posts_.get()};
  if (!RegisterWaitForSingleObject(&watch->wait, owner, OnReleased, watch, INFINITE,
                                   WT_EXECUTEONLYONCE)) {
    CloseHandle(owner);
    delete watch;
    return;
  }
  watches_.push_back(watch);
}

void SystemHidApi::Released(Watch* watch) {
  const auto it = std::find(watches_.begin(), watches_.end(), watch);
  if (it == watches_.end()) return;
  watches_.erase(it);
  UnregisterWait(watch->wait);  // it ran once and will not again
  CloseHandle(watch->owner);
  delete watch;
  DevicesChanged();
}

}  // namespace device
