// The node's page on Windows, through the system's HTTP Server API, as a script reaches it: the
// program started with --http, and a node of this process over a transmitter of the test's own,
// asked over Winsock on loopback, under Wine in a private network namespace of its own.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/CommandLine.h"
#include "app/RunNode.h"
#include "state/StateFolder.h"
#include "tests/support/FakeHidBackend.h"
#include "tests/support/win32/Started.h"

namespace {

// One request on a connection of its own, the answer read until the server closes or it is whole.
struct Answer {
  int Status = 0;
  std::string Text;
};

Answer Ask(const std::string& request, std::uint16_t port = 8512) {
  Answer answer;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    closesocket(s);
    return answer;
  }
  // A node that never answers fails the case rather than holding the test.
  const DWORD wait = 20000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
  send(s, request.data(), static_cast<int>(request.size()), 0);
  // The headers, then as many bytes as Content-Length says.
  char buffer[4096];
  std::size_t whole = std::string::npos;
  while (answer.Text.size() < whole) {
    const int got = recv(s, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.Text.append(buffer, static_cast<std::size_t>(got));
    const std::size_t end = answer.Text.find("\r\n\r\n");
    const std::size_t length = answer.Text.find("Content-Length: ");
    if (end != std::string::npos && length != std::string::npos && length < end)
      whole = end + 4 + std::stoul(answer.Text.substr(length + 16));
  }
  closesocket(s);
  if (answer.Text.rfind("HTTP/1.1 ", 0) == 0) answer.Status = std::stoi(answer.Text.substr(9, 3));
  return answer;
}

// %ProgramData%, where the node keeps its token; the environment may not say.
std::wstring ProgramData() {
  wchar_t* data = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &data) != S_OK) return L"";
  std::wstring folder = data;
  CoTaskMemFree(data);
  return folder;
}

std::string Get(const std::string& path, const std::string& host) {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

std::string Post(const std::string& body, const std::string& token,
                 const std::string& path = "/json/patch", const std::string& cookie = "",
                 const std::string& host = "127.0.0.1:8512") {
  // Wine's http.sys leaves a request with an empty header unanswered: none is sent.
  return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" +
         (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") +
         (token.empty() ? std::string() : "X-Token: " + token + "\r\n") +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

class Page : public testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    process_ = testing_support::StartWritingTo(
        output_, testing_support::BesideThisTest("usb-transmitter.exe"),
        "--headless --sacn 1 --http 127.0.0.1:8512");
    ASSERT_NE(process_.hProcess, nullptr);
    // Its line once the page is served, or its end.
    for (char c; lines_.find("serving the page") == std::string::npos;) {
      DWORD read = 0;
      ASSERT_TRUE(ReadFile(output_, &c, 1, &read, nullptr) && read == 1) << lines_;
      lines_ += c;
    }
  }

  void TearDown() override {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    CloseHandle(output_);
    WSACleanup();
  }

  PROCESS_INFORMATION process_{};
  HANDLE output_ = nullptr;
  std::string lines_;
};

TEST_F(Page, ServesThePageItsJsonAndEventsAndRefusesWhatItShould) {
  const Answer status = Ask(Get("/json/status", "127.0.0.1:8512"));
  EXPECT_EQ(status.Status, 200) << status.Text;
  EXPECT_NE(status.Text.find("\"listening\":\"sACN 1\""), std::string::npos) << status.Text;
  EXPECT_NE(status.Text.find("X-Content-Type-Options: nosniff"), std::string::npos);

  const Answer page = Ask(Get("/", "127.0.0.1:8512"));
  EXPECT_EQ(page.Status, 200);
  EXPECT_NE(page.Text.find("<title>USB transmitter</title>"), std::string::npos);

  // The browser asks again a quarter of a second after each event.
  const Answer events = Ask(Get("/json/events", "127.0.0.1:8512"));
  EXPECT_EQ(events.Status, 200);
  EXPECT_NE(events.Text.find("text/event-stream"), std::string::npos);
  EXPECT_NE(events.Text.find("retry: 250\ndata: {\"node\""), std::string::npos) << events.Text;

  // A foreign Host never reaches the node: http.sys routes by the URL's host, 127.0.0.1 (on
  // Windows it answers 400 itself; Wine's leaves such a request unanswered, so it is not asked
  // here: the node's own check is tested on Linux).
  EXPECT_EQ(Ask(Get("/nothing", "127.0.0.1:8512")).Status, 404);
  const Answer unsigned_ = Ask(Post("transmitter=1-1&inputs=sacn%3A2", "wrong"));
  EXPECT_EQ(unsigned_.Status, 403) << unsigned_.Text;
  EXPECT_NE(unsigned_.Text.find("\"error\":"), std::string::npos);
  // With the token from the node's folder the patch is taken, and refused only for want of a
  // transmitter: Wine lists none.
  std::string token(64, '\0');
  const HANDLE file =
      CreateFileW((ProgramData() + L"\\usb-transmitter\\token").c_str(), GENERIC_READ,
                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD read = 0;
  if (file != INVALID_HANDLE_VALUE) {
    ReadFile(file, token.data(), 64, &read, nullptr);
    CloseHandle(file);
  }
  token.resize(read);
  ASSERT_EQ(token.size(), 64u);
  const Answer signed_ = Ask(Post("transmitter=1-1&inputs=sacn%3A2", token));
  EXPECT_EQ(signed_.Status, 409) << signed_.Text;
  EXPECT_NE(signed_.Text.find("no transmitter is plugged in at \\\"1-1\\\""), std::string::npos)
      << signed_.Text;

  // Pairing through http.sys: the cookie it sets lets this client steer without the token (the
  // console is refused only for want of a transmitter), and revoking takes that away.
  const Answer paired = Ask(Post("", token, "/json/pair"));
  EXPECT_EQ(paired.Status, 200) << paired.Text;
  const std::size_t at = paired.Text.find("Set-Cookie: steer=");
  ASSERT_NE(at, std::string::npos) << paired.Text;
  const std::string cookie = paired.Text.substr(at + 12, 6 + 64);
  EXPECT_NE(paired.Text.find("HttpOnly; SameSite=Strict"), std::string::npos) << paired.Text;
  const Answer steered = Ask(Post("transmitter=1-1&take=1", "", "/json/console", cookie));
  EXPECT_EQ(steered.Status, 409) << steered.Text;
  EXPECT_EQ(Ask(Post("", "", "/json/revoke", cookie)).Status, 200);
  EXPECT_EQ(Ask(Post("transmitter=1-1&take=1", "", "/json/console", cookie)).Status, 403);
}

// The console through http.sys, on a node of this process over a transmitter of the test's own: a
// client paired by the token takes the transmitter, sets a level by a keypad line and gives it
// back; one that is not paired cannot take it. The client runs beside the node's message loop.
TEST(PageConsole, APairedClientTakesTheTransmitterSetsALevelAndGivesItBack) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  testing_support::FakeHidBackend::World world;
  device::HidDeviceInfo transmitter = testing_support::MakeInfo("transmitter", 0x04B4, 0xF23F);
  transmitter.Port = "1-1";
  world.Present.push_back({transmitter});
  char folder[MAX_PATH];
  ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
  const std::string state = std::string(folder) + "console-test-" +
                            std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount64());
  const char* arguments[] = {"usb-transmitter", "--headless", "--patch", "1-1=sacn:1",
                             "--bind",          "127.0.0.1",  "--http",  "127.0.0.1:8513"};
  auto parsed =
      ParseCommandLine(static_cast<int>(std::size(arguments)), const_cast<char**>(arguments));
  ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
  StateFolder folderOfState(state, true);
  ASSERT_EQ(folderOfState.Refused(), "");

  constexpr std::uint16_t Port = 8513;
  const std::string host = "127.0.0.1:8513";
  std::vector<Answer> answers;  // in the order the client asked
  std::string settled;          // the status once the port has sent what it holds
  const DWORD loopThread = GetCurrentThreadId();
  const auto runLoop = [&] {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue, for WM_QUIT
    std::thread client([&] {
      std::string token(64, '\0');
      const HANDLE file = CreateFileA((state + "\\token").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
      DWORD read = 0;
      if (file != INVALID_HANDLE_VALUE) {
        ReadFile(file, token.data(), 64, &read, nullptr);
        CloseHandle(file);
      }
      token.resize(read);
      const Answer paired = Ask(Post("", token, "/json/pair", "", host), Port);
      const std::size_t at = paired.Text.find("Set-Cookie: steer=");
      const std::string cookie =
          at == std::string::npos ? std::string() : paired.Text.substr(at + 12, 6 + 64);
      answers.push_back(paired);
      answers.push_back(Ask(Post("transmitter=1-1&take=1", "", "/json/console", "", host), Port));
      for (const char* step : {"transmitter=1-1&take=1", "transmitter=1-1&line=1%20%40%20FULL",
                               "transmitter=1-1&release=1"}) {
        answers.push_back(Ask(Post(step, "", "/json/console", cookie, host), Port));
      }
      // Until the port has sent all it holds: every report written, none waiting.
      for (int i = 0; i < 1000 && settled.find("\"reportsWaiting\":0") == std::string::npos; ++i) {
        settled = Ask(Get("/json/status", host), Port).Text;
      }
      PostThreadMessageW(loopThread, WM_QUIT, 0, 0);
    });
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    client.join();
    return 0;
  };
  EXPECT_EQ(
      RunNode(std::get<CommandLine>(parsed),
              std::make_unique<testing_support::FakeHidBackend>(world), runLoop, {}, folderOfState),
      0);

  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0].Status, 200) << answers[0].Text;
  EXPECT_EQ(answers[1].Status, 403) << "taken without pairing: " << answers[1].Text;
  for (std::size_t i = 2; i < answers.size(); ++i)
    EXPECT_EQ(answers[i].Status, 200) << answers[i].Text;
  EXPECT_NE(settled.find("\"console\":false"), std::string::npos) << settled;
  // Channel 1 at full while taken, then back to the network's 0 once given back.
  const auto& written = world.Written[transmitter.Identity];
  const testing_support::Report full{0x00, 0x08, 0x00, 0xFF};
  const testing_support::Report zero{0x00, 0x08, 0x00, 0x00};
  const auto atFull = std::find(written.begin(), written.end(), full);
  ASSERT_NE(atFull, written.end()) << written.size() << " reports, none of channel 1 at full";
  EXPECT_NE(std::find(atFull, written.end(), zero), written.end())
      << "channel 1 not given back to the network";
  WSACleanup();
}

}  // namespace
