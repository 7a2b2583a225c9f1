#include "loop/InterfaceWatch.h"

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include "platform/windows/Win32.h"

namespace net {
namespace {

constexpr UINT Changed = WM_APP + 1;

LRESULT CALLBACK Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != Changed) return DefWindowProcW(window, message, wParam, lParam);
  auto* changed = platform::windows::UserOf<std::function<void()>>(window);
  if (changed != nullptr) (*changed)();
  return 0;
}

}  // namespace

// The system tells of address changes on a thread of its own (NotifyUnicastIpAddressChange); the
// news goes to a message-only window, so that the change is handled on the event loop.
struct InterfaceWatch::Native {
  std::function<void()> changed;
  HWND window = nullptr;
  HANDLE addresses = nullptr;
};

InterfaceWatch::InterfaceWatch(std::function<void()> changed)
    : native_(std::make_unique<Native>()) {
  native_->changed = std::move(changed);
  native_->window =
      platform::windows::MessageWindow(L"UsbTransmitterInterfaceWatch", Deliver, &native_->changed);
  NotifyUnicastIpAddressChange(
      AF_INET,
      [](void* window, MIB_UNICASTIPADDRESS_ROW*, MIB_NOTIFICATION_TYPE type) {
        // The initial notification only says that the watch is in place.
        if (type != MibInitialNotification) PostMessageW(static_cast<HWND>(window), Changed, 0, 0);
      },
      native_->window, FALSE, &native_->addresses);
}

InterfaceWatch::~InterfaceWatch() {
  // Returns once no callback runs any more; what was posted dies with the window.
  if (native_->addresses != nullptr) CancelMibChangeNotify2(native_->addresses);
  DestroyWindow(native_->window);
}

}  // namespace net
