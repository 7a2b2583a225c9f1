// The receivers on Winsock, fed over loopback by a sender of the tests' own, with the window's
// levels as they arrive through its message loop. Run in a network namespace of their own.
#include <gtest/gtest.h>
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <functional>
#include <span>
#include <string>

#include "node/NetworkInput.h"
#include "tests/support/FormFixture.h"
#include "tests/support/Packets.h"
#include "tests/support/win32/Started.h"
#include "toolkit/TApplication.h"

namespace {

using testing_support::Bytes;
using testing_support::Report;

constexpr std::uint32_t Loopback = 0x7F000001;

// A sender of the test's own on 127.0.0.1.
class Sender {
 public:
  Sender() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(Loopback);
    EXPECT_EQ(bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
  }
  ~Sender() { closesocket(socket_); }

  void Send(const testing_support::Datagram& datagram, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(Loopback);
    to.sin_port = htons(port);
    sendto(socket_, reinterpret_cast<const char*>(datagram.data()),
           static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

class Receivers : public testing_support::RecorderFixture {
 protected:
  // At 127.0.0.1: a controller elsewhere on the Art-Net port must not take the node's datagrams.
  void Listen(const char* protocol) {
    Patch patch;
    if (std::string(protocol) == "sacn") patch.Takes.push_back({net::Protocol::Sacn, 1});
    if (std::string(protocol) == "artnet") patch.Takes.push_back({net::Protocol::ArtNet, 0});
    const std::string bind = "127.0.0.1";
    ASSERT_TRUE(net::FindInterface(bind).has_value());
    network_ = std::make_unique<NetworkInput>(
        [this](NetworkInput::Key, net::Protocol from, int, const net::SourceMerger& merge) {
          form->NetworkLevels(from, merge.Levels(), merge.Places(), merge.SourceCount() > 0);
        });
    ASSERT_TRUE(network_->Listen({{1, patch}}, bind));
  }

  // Delivers messages as they come, until `done` or the guard's end; the receiver's socket posts a
  // message for each datagram, which wakes the wait, so nothing here sleeps.
  bool DeliverUntil(const std::function<bool()>& done) {
    const DWORD guard = GetTickCount() + 20000;
    while (!done()) {
      if (GetTickCount() > guard) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
      ProcessEvents();
    }
    return true;
  }

  std::unique_ptr<NetworkInput> network_;
  Sender sender;
};

TEST_F(Receivers, AnSacnFrameSetsTheLevelsThatItCarries) {
  Listen("sacn");
  testing_support::E131Frame frame;
  frame.data[0] = 5;
  frame.data[1] = 6;
  device.Writes.clear();
  sender.Send(frame.Bytes(), 5568);
  ASSERT_TRUE(DeliverUntil([&] { return device.Writes.size() == 2; }));
  EXPECT_EQ(device.Writes,
            (std::vector<Report>{Bytes({0x00, 0x08, 0x00, 5}), Bytes({0x00, 0x08, 0x01, 6})}));
  EXPECT_EQ(form->Edit3->Text(), "5");
}

TEST_F(Receivers, AMalformedFrameChangesNothing) {
  Listen("sacn");
  testing_support::E131Frame other;
  other.universe = 2;  // not the universe listened to
  other.data[0] = 99;
  testing_support::E131Frame cut;
  cut.data[0] = 98;
  auto truncated = cut.Bytes();
  truncated.resize(100);
  testing_support::E131Frame good;
  good.data[2] = 7;
  device.Writes.clear();
  sender.Send(other.Bytes(), 5568);
  sender.Send(truncated, 5568);
  sender.Send(good.Bytes(), 5568);  // the last one sent, so that the others have been read
  ASSERT_TRUE(DeliverUntil([&] { return !device.Writes.empty(); }));
  EXPECT_EQ(device.Writes, std::vector<Report>{Bytes({0x00, 0x08, 0x02, 7})});
  EXPECT_EQ(form->Edit3->Text(), "0");
}

// The reply to an ArtPoll goes to the poller's Art-Net port, which under Wine on one loopback
// interface is the node's own: the Linux tests check it against OLA.
TEST_F(Receivers, AnArtDmxFrameSetsItsLevels) {
  Listen("artnet");
  testing_support::ArtDmxFrame frame;
  frame.data[15] = 200;  // channel 16
  device.Writes.clear();
  sender.Send(frame.Bytes(), 6454);
  ASSERT_TRUE(DeliverUntil([&] { return !device.Writes.empty(); }));
  EXPECT_EQ(device.Writes, std::vector<Report>{Bytes({0x00, 0x08, 0x0F, 200})});
}

// The program as a node without a window, started beside this test, its lines read as they come.
class HeadlessProgram {
 public:
  explicit HeadlessProgram(const std::string& arguments)
      : process_(testing_support::StartWritingTo(
            lines_, testing_support::BesideThisTest("usb-transmitter.exe"), arguments)) {}
  ~HeadlessProgram() {
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    CloseHandle(lines_);
  }

  // The next line, without its line end; empty once the program has ended.
  std::string Line() {
    std::string line;
    char c = 0;
    DWORD n = 0;
    while (ReadFile(lines_, &c, 1, &n, nullptr) && n == 1 && c != '\n')
      if (c != '\r') line += c;
    return line;
  }

 private:
  HANDLE lines_ = nullptr;
  PROCESS_INFORMATION process_;
};

TEST(HeadlessNode, ListensSaysThatNoDeviceIsFoundAndTellsOfEachNewSource) {
  HeadlessProgram node("--headless --sacn 1 --bind 127.0.0.1");
  EXPECT_EQ(node.Line(), "usb-transmitter: listening to sACN 1.");
  EXPECT_EQ(node.Line(), "usb-transmitter: Device is not found!");  // Wine has no transmitter
  Sender sender;
  sender.Send(testing_support::E131Frame().Bytes(), 5568);
  EXPECT_EQ(node.Line(), "usb-transmitter: sACN source 'test sender' at 127.0.0.1 appeared.");
}

}  // namespace
