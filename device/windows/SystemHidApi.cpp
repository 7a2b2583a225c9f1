#include "device/windows/SystemHidApi.h"

// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <dbt.h>
#include <setupapi.h>
// mingw-w64's HID headers are C declarations without a C++ guard.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on

#include <functional>
#include <memory>
#include <utility>

namespace device {
namespace {

// A call posted to the window's thread; its function object travels in the message.
constexpr UINT Posted = WM_APP + 1;

// Arrivals and removals of device interfaces, for which the filter asked for HID interfaces only,
// and posted calls.
LRESULT CALLBACK Notified(HWND window, UINT message, WPARAM event, LPARAM data) {
  if (message == Posted) {
    const std::unique_ptr<std::function<void()>> call(
        reinterpret_cast<std::function<void()>*>(data));
    (*call)();
    return 0;
  }
  if (message == WM_DEVICECHANGE &&
      (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) && data != 0 &&
      reinterpret_cast<const DEV_BROADCAST_HDR*>(data)->dbch_devicetype ==
          DBT_DEVTYP_DEVICEINTERFACE) {
    auto* changed =
        reinterpret_cast<std::function<void()>*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (changed != nullptr && *changed) (*changed)();
    return TRUE;
  }
  return DefWindowProcA(window, message, event, data);
}

}  // namespace

SystemHidApi::~SystemHidApi() {
  if (notification_ != nullptr) UnregisterDeviceNotification(notification_);
  if (window_ == nullptr) return;
  // Calls that were posted and never ran go with the window.
  MSG waiting;
  while (PeekMessageA(&waiting, static_cast<HWND>(window_), Posted, Posted, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(waiting.lParam);
  }
  DestroyWindow(static_cast<HWND>(window_));
}

void SystemHidApi::Post(std::function<void()> call) {
  if (!MakeWindow()) return;
  auto* posted = new std::function<void()>(std::move(call));
  if (!PostMessageA(static_cast<HWND>(window_), Posted, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;
  }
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
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&changed_));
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
    accessDenied = GetLastError() == ERROR_ACCESS_DENIED;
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

}  // namespace device
