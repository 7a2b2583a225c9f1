// The built program, started as Windows starts it, and looked at from outside through the
// system's calls. Wine lists no transmitter, so the program says that none is found.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/win32/WindowsOf.h"

namespace {

struct Started {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;
  HWND box = nullptr;
};

using testing_support::ClassOf;
using testing_support::TextOf;

// The program beside this test, started with the show state that a shortcut would hand it.
Started Start(WORD showState) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string program(path);
  program = program.substr(0, program.find_last_of('\\') + 1) + "usb-transmitter.exe";

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = showState;
  Started started;
  std::string commandLine = "\"" + program + "\"";
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started.process))
    return started;
  // Idle for the first time: inside the box that the start-up pass opened.
  WaitForInputIdle(started.process.hProcess, 60000);
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& found = *reinterpret_cast<Started*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != found.process.dwProcessId) return TRUE;
        if (ClassOf(window) == "UsbTransmitterForm") found.window = window;
        if (ClassOf(window) == "#32770") found.box = window;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&started));
  return started;
}

// Dismisses the box and closes the window as the operator would; the program then ends with 0.
DWORD Close(Started& started) {
  if (started.box != nullptr) SendMessageA(started.box, WM_COMMAND, IDOK, 0);
  PostMessageA(started.window, WM_CLOSE, 0, 0);
  DWORD status = STILL_ACTIVE;
  if (WaitForSingleObject(started.process.hProcess, 60000) == WAIT_OBJECT_0)
    GetExitCodeProcess(started.process.hProcess, &status);
  else
    TerminateProcess(started.process.hProcess, 1);
  CloseHandle(started.process.hThread);
  CloseHandle(started.process.hProcess);
  return status;
}

// The text of the box: its one static control that is not an icon.
std::string BoxText(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON &&
        !TextOf(child).empty())
      return TextOf(child);
  }
  return "";
}

TEST(Program, ShowsItsWindowCentredAndSaysThatNoDeviceIsFound) {
  Started started = Start(SW_SHOWNORMAL);
  ASSERT_NE(started.window, nullptr);
  EXPECT_EQ(TextOf(started.window), "USB transmitter");
  RECT client{};
  GetClientRect(started.window, &client);
  EXPECT_EQ(client.right, 569);
  EXPECT_EQ(client.bottom, 216);
  RECT frame{};
  GetWindowRect(started.window, &frame);
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXVIRTUALSCREEN) - (frame.right - frame.left)) / 2);
  EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYVIRTUALSCREEN) - (frame.bottom - frame.top)) / 2);
  EXPECT_TRUE(IsWindowVisible(started.window));
  EXPECT_FALSE(IsIconic(started.window));

  ASSERT_NE(started.box, nullptr);
  EXPECT_EQ(TextOf(started.box), "USB transmitter");
  EXPECT_EQ(BoxText(started.box), "Device is not found!");
  EXPECT_EQ(GetWindow(started.box, GW_OWNER), started.window);
  EXPECT_FALSE(IsWindowEnabled(started.window));  // modal while the box is open
  EXPECT_EQ(Close(started), 0u);
}

TEST(Program, StartedMaximisedShowsTheWindowMaximised) {
  Started started = Start(SW_SHOWMAXIMIZED);
  ASSERT_NE(started.window, nullptr);
  EXPECT_TRUE(IsZoomed(started.window));
  RECT client{};
  GetClientRect(started.window, &client);
  EXPECT_EQ(client.right, 569);  // its layout stays as designed
  EXPECT_EQ(client.bottom, 216);
  EXPECT_EQ(BoxText(started.box), "Device is not found!");
  EXPECT_EQ(Close(started), 0u);
}

TEST(Program, StartedMinimisedWithoutActivationStaysMinimisedAndInactive) {
  Started started = Start(SW_SHOWMINNOACTIVE);
  ASSERT_NE(started.window, nullptr);
  EXPECT_TRUE(IsIconic(started.window));
  EXPECT_NE(GetForegroundWindow(), started.window);
  // The device check ran while the window was down.
  EXPECT_EQ(BoxText(started.box), "Device is not found!");
  EXPECT_EQ(Close(started), 0u);
}

}  // namespace
