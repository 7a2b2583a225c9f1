#include <gtest/gtest.h>

// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/ReportWriter.h"
#include "device/TJvHidDeviceController.h"
#include "device/windows/SystemHidApi.h"
#include "device/windows/WindowsHidBackend.h"
#include "tests/support/win32/Started.h"

namespace {

using device::HidApi;
using device::SystemHidApi;

// The system's own calls: every device listed tells its IDs through an open that was closed again,
// and where no transmitter is plugged in, as under Wine, none is listed.
TEST(WindowsSystem, ListsNoTransmitterWhereNoneIsPluggedIn) {
  device::WindowsHidBackend backend(std::make_shared<SystemHidApi>());
  for (const auto& info : backend.Enumerate()) {
    EXPECT_FALSE(info.Path.empty());
    EXPECT_FALSE(info.VendorID == 0x04B4 && info.ProductID == 0xF23F) << info.Path;
  }
}

// WM_DEVICECHANGE as the system sends it to the registered window: an interface's arrival or
// removal asks for a pass; other device events do not.
TEST(WindowsSystem, AnInterfaceArrivingOrLeavingAsksForAPass) {
  auto api = std::make_shared<SystemHidApi>();
  int passes = 0;
  ASSERT_TRUE(api->WatchDevices([&] { ++passes; }));
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, SystemHidApi::WindowClass, nullptr);
  ASSERT_NE(window, nullptr);

  DEV_BROADCAST_DEVICEINTERFACE_A hid{};
  hid.dbcc_size = sizeof hid;
  hid.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  DEV_BROADCAST_HDR volume{};
  volume.dbch_size = sizeof volume;
  volume.dbch_devicetype = DBT_DEVTYP_VOLUME;
  const struct {
    WPARAM event;
    const void* data;
    int passes;
  } events[] = {{DBT_DEVICEARRIVAL, &hid, 1},
                {DBT_DEVICEREMOVECOMPLETE, &hid, 2},
                {DBT_DEVNODES_CHANGED, nullptr, 2},
                {DBT_DEVICEARRIVAL, &volume, 2},
                {DBT_DEVICEQUERYREMOVE, &hid, 2}};
  for (const auto& [event, data, expected] : events) {
    SendMessageA(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(data));
    EXPECT_EQ(passes, expected) << "event " << event;
  }
}

// The controller's start-up pass runs from the thread's message loop, not in its constructor; with
// no transmitter, it claims none.
// A program that holds a device alone makes an open fail with ERROR_SHARING_VIOLATION: the user is
// told, as for a refused permission. A file held with share mode 0 stands in for the device.
TEST(WindowsSystem, ADeviceThatAnotherProgramHoldsAloneIsToldAsRefused) {
  char folder[MAX_PATH];
  char path[MAX_PATH];
  ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
  ASSERT_NE(GetTempFileNameA(folder, "utx", 0, path), 0u);
  const HANDLE alone = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(alone, INVALID_HANDLE_VALUE);
  SystemHidApi api;
  bool accessDenied = false;
  EXPECT_EQ(api.Open(path, device::HidApi::Access::ReadWrite, accessDenied), nullptr);
  EXPECT_TRUE(accessDenied);
  CloseHandle(alone);
}

// A transmitter that stops reading, played by a pipe with no buffer that nobody reads: the write
// is given up after its time, cancelled so that nothing of it arrives later, and told as timed out;
// the writer sends the report again, and it arrives once when the pipe is read.
TEST(WindowsSystem, AWriteThatTheDeviceDoesNotTakeTimesOutAndTheWriterSendsItAgain) {
  const std::string name = R"(\\.\pipe\usb-transmitter-stalled)";
  const HANDLE reader =
      CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  SystemHidApi api(std::chrono::milliseconds(200));
  bool denied = false;
  const HidApi::Handle device = api.Open(name, HidApi::Access::ReadWrite, denied);
  ASSERT_NE(device, nullptr);

  std::mutex mutex;
  std::condition_variable told;
  std::vector<device::HidHandle::WriteResult> outcomes;
  {
    device::ReportWriter writer(
        [&](std::span<const std::uint8_t> report) {
          const auto outcome = api.Write(device, report.data(), report.size());
          const std::lock_guard lock(mutex);
          outcomes.push_back(outcome);
          told.notify_all();
          return outcome;
        },
        4);
    writer.Queue({0x00, 0x08, 0x00, 0x2A});
    std::unique_lock lock(mutex);
    told.wait(lock, [&] { return !outcomes.empty(); });
    EXPECT_EQ(outcomes[0], device::HidHandle::WriteResult::TimedOut);
    lock.unlock();

    // Read now: the report comes whole, once.
    std::array<std::uint8_t, 8> got{};
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD read = 0;
    if (!ReadFile(reader, got.data(), static_cast<DWORD>(got.size()), nullptr, &overlapped)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    ASSERT_TRUE(GetOverlappedResult(reader, &overlapped, &read, TRUE));
    CloseHandle(overlapped.hEvent);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(got[3], 0x2A);
    lock.lock();
    told.wait(lock, [&] { return outcomes.back() == device::HidHandle::WriteResult::Done; });
  }
  api.Close(device);
  CloseHandle(reader);
}

TEST(WindowsSystem, TheStartUpPassRunsFromTheMessageLoop) {
  device::TJvHidDeviceController controller(
      std::make_unique<device::WindowsHidBackend>(std::make_shared<SystemHidApi>()));
  int changes = 0;
  controller.OnDeviceChange = [&](device::TJvHidDeviceController*) {
    ++changes;
    PostQuitMessage(0);
  };
  EXPECT_EQ(changes, 0);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0)
    DispatchMessageA(&message);
  EXPECT_EQ(changes, 1);
  device::TJvHidDevice* held = nullptr;
  EXPECT_FALSE(controller.ClaimDevice(held, 0x04B4, 0xF23F));
  EXPECT_EQ(held, nullptr);
}

// Another process holds the device: this one cannot take it, is told from its message loop when
// that process ends, and can take it then.
TEST(WindowsSystem, ADeviceIsHeldByOneProcessAndItsEndIsTold) {
  const std::string identity = R"(\\?\hid#vid_04b4&pid_f23f#test)";
  SystemHidApi api;
  int changes = 0;
  api.WatchDevices([&] {
    ++changes;
    PostQuitMessage(0);
  });

  // The holder beside this test's program, with pipes for its standard input and output.
  std::string command =
      "\"" + testing_support::BesideThisTest("device-holder.exe") + "\" \"" + identity + "\"";
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite;
  ASSERT_TRUE(CreatePipe(&inRead, &inWrite, &inherited, 0));
  ASSERT_TRUE(CreatePipe(&outRead, &outWrite, &inherited, 0));
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION holder{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &holder));
  CloseHandle(inRead);
  CloseHandle(outWrite);
  char said[5] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(outRead, said, 4, &got, nullptr));
  ASSERT_STREQ(said, "held");

  EXPECT_TRUE(api.HeldElsewhere(identity));
  EXPECT_EQ(api.LockDevice(identity), nullptr);
  api.WatchRelease(identity);
  EXPECT_EQ(changes, 0);

  CloseHandle(inWrite);  // the holder ends, holding the device
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0)
    DispatchMessageA(&message);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(api.HeldElsewhere(identity));
  HidApi::Handle mine = api.LockDevice(identity);
  EXPECT_NE(mine, nullptr);
  if (mine != nullptr) api.UnlockDevice(mine);
  WaitForSingleObject(holder.hProcess, INFINITE);
  CloseHandle(holder.hProcess);
  CloseHandle(holder.hThread);
  CloseHandle(outRead);
}

}  // namespace
