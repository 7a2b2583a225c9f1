// The built program, started as Windows starts it, and looked at from outside through the
// system's calls. Wine lists no transmitter, so the program says that none is found.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/win32/Started.h"
#include "tests/support/win32/WindowsOf.h"

namespace {

struct Started {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;
  HWND box = nullptr;
};

using testing_support::ClassOf;
using testing_support::TextOf;

std::string Program() {
  return testing_support::BesideThisTest("usb-transmitter.exe");
}

// The program's main window, and its box once shown (with its text: a dialog is shown after its
// controls are made).
void FindWindows(Started& started) {
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& found = *reinterpret_cast<Started*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != found.process.dwProcessId) return TRUE;
        if (ClassOf(window) == "UsbTransmitterForm") found.window = window;
        if (ClassOf(window) == "#32770" && IsWindowVisible(window)) found.box = window;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&started));
}

// Waits until the program shows its box, or ends. Input idle is no sign of the box: under Wine the
// program's thread can look for messages and find none before its start-up pass opens it (1 start
// in 20). Nor does Wine tell another process of the windows that a process shows (an out-of-context
// event hook never woke), so after input idle the windows are looked at again every 50 ms, until
// the box is there, the program ends or a minute is up.
void AwaitBox(Started& started) {
  WaitForInputIdle(started.process.hProcess, 60000);
  const ULONGLONG deadline = GetTickCount64() + 60000;
  for (FindWindows(started); started.box == nullptr && GetTickCount64() < deadline;
       FindWindows(started)) {
    if (WaitForSingleObject(started.process.hProcess, 50) == WAIT_OBJECT_0) break;
  }
}

// The program, started with the show state that a shortcut would hand it, once it shows the box
// of its start-up pass.
Started Start(WORD showState) {
  const std::string program = Program();

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = showState;
  Started started;
  std::string commandLine = "\"" + program + "\"";
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started.process))
    return started;
  AwaitBox(started);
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

// The width that a box's title takes in the caption's font, and the room that the caption leaves
// for it beside the close button, inside the frame.
std::pair<int, int> TitleWidthAndRoom(HWND box) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
  const HDC dc = GetDC(box);
  const HGDIOBJ kept = SelectObject(dc, font);
  wchar_t title[64] = L"";
  const int length = GetWindowTextW(box, title, 64);
  SIZE size{};
  GetTextExtentPoint32W(dc, title, length, &size);
  SelectObject(dc, kept);
  ReleaseDC(box, dc);
  DeleteObject(font);
  RECT frame{};
  GetWindowRect(box, &frame);
  const int room =
      frame.right - frame.left - 2 * GetSystemMetrics(SM_CXFIXEDFRAME) - metrics.iCaptionWidth;
  return {size.cx, room};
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
  const auto [title, room] = TitleWidthAndRoom(started.box);
  EXPECT_LE(title, room) << "the box's title is cut";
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

// The program run with `arguments` and its standard output and error read to the end: its exit
// status and what it wrote there, in Windows' lines.
std::pair<DWORD, std::string> RunWithArguments(const std::string& arguments) {
  HANDLE output = nullptr;
  const PROCESS_INFORMATION process = testing_support::StartWritingTo(output, Program(), arguments);
  std::string written;
  char buffer[256];
  DWORD n = 0;
  while (process.hProcess != nullptr && ReadFile(output, buffer, sizeof buffer, &n, nullptr) &&
         n > 0)
    written.append(buffer, n);
  CloseHandle(output);
  DWORD status = STILL_ACTIVE;
  if (process.hProcess == nullptr) return {status, written};
  WaitForSingleObject(process.hProcess, 60000);
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {status, written};
}

TEST(Program, ABadOptionSaysWhatIsWrongAndWhereToLookWithStatusTwoAndTheVersionAnswers) {
  const std::string look = "Try 'usb-transmitter --help'.\r\n";
  EXPECT_EQ(RunWithArguments("--sacn 0"),
            std::make_pair(DWORD{2}, std::string("usb-transmitter: --sacn takes a universe from 1 "
                                                 "to 63999, not \"0\".\r\n") +
                                         look));
  EXPECT_EQ(
      RunWithArguments("--headless"),
      std::make_pair(DWORD{2}, std::string("usb-transmitter: --headless needs --sacn, --artnet, "
                                           "--patch or --http: without them it has nothing to "
                                           "do.\r\n") +
                                   look));
  // Told by the option the user typed.
  EXPECT_EQ(RunWithArguments("--install-service"),
            std::make_pair(DWORD{2}, std::string("usb-transmitter: --install-service needs --sacn, "
                                                 "--artnet, --patch or --http: without them it "
                                                 "has nothing to do.\r\n") +
                                         look));
  // Help as Windows programs give it, in Windows' names.
  const auto [status, help] = RunWithArguments("/?");
  EXPECT_EQ(status, 0u);
  EXPECT_NE(help.find("--sacn <universe>"), std::string::npos) << help;
  EXPECT_NE(help.find("device path <id>"), std::string::npos) << help;
  EXPECT_EQ(help.find("hidraw"), std::string::npos) << help;
  EXPECT_NE(help.find("\"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)=sacn:1,artnet:0\""),
            std::string::npos)
      << help;
  EXPECT_EQ(help.find("1-1.2"), std::string::npos) << help;
  EXPECT_EQ(
      RunWithArguments("--version"),
      std::make_pair(DWORD{0}, std::string("usb-transmitter " USB_TRANSMITTER_VERSION "\r\n")));
}

std::string VersionString(const std::vector<char>& info, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
    return "";
  return std::string(value, length > 0 ? length - 1 : 0);
}

TEST(Program, CarriesItsIconItsVersionAndAManifestThatLeavesTheScalingToWindows) {
  const std::string program = Program();
  HMODULE image = LoadLibraryExA(program.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  EXPECT_NE(LoadImageA(image, "MAINICON", IMAGE_ICON, 32, 32, 0), nullptr);
  HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, found))),
                             SizeofResource(image, found));
  EXPECT_NE(manifest.find(">false</dpiAware>"), std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  FreeLibrary(image);

  std::vector<char> info(GetFileVersionInfoSizeA(program.c_str(), nullptr));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(
      GetFileVersionInfoA(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  EXPECT_EQ(VersionString(info, "ProductName"), "USB transmitter");
  EXPECT_EQ(VersionString(info, "FileVersion"), USB_TRANSMITTER_VERSION);
}

}  // namespace
