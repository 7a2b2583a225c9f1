// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
// clang-format on

#include "loop/UdpSocket.h"

#include <array>
#include <cstring>

#include "platform/windows/Win32.h"

namespace net {
namespace {

// The socket has datagrams to read (WSAAsyncSelect's message).
constexpr UINT Readable = WM_APP + 1;

// Larger than any packet that the receivers take; a longer datagram is cut and dropped.
constexpr std::size_t BufferSize = 1500;

sockaddr_in Endpoint(std::uint32_t address, std::uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_addr.s_addr = htonl(address);
  endpoint.sin_port = htons(port);
  return endpoint;
}

// The system's text for an error code, as one clause: without its full stop and line end.
std::string ErrorText(int code) {
  char text[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == '.' || text[length - 1] == ' '))
    --length;
  return length > 0 ? std::string(text, length) : "error " + std::to_string(code);
}

bool WinsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

// The socket, and a message-only window that hears of its datagrams on the event loop.
struct UdpSocket::Native {
  ~Native() {
    if (window != nullptr) DestroyWindow(window);
    if (socket != INVALID_SOCKET) closesocket(socket);
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != Readable) return DefWindowProcW(window, message, wParam, lParam);
    auto* owner = platform::windows::UserOf<UdpSocket>(window);
    if (owner != nullptr && WSAGETSELECTEVENT(lParam) == FD_READ) owner->Receive();
    return 0;
  }

  SOCKET socket = INVALID_SOCKET;
  HWND window = nullptr;
  LPFN_WSARECVMSG receiveMessage = nullptr;  // tells the address that a datagram was sent to
};

std::unique_ptr<UdpSocket> UdpSocket::Bind(std::uint32_t address, std::uint16_t port,
                                           std::string& error) {
  if (!WinsockStarted()) {
    error = ErrorText(WSASYSNOTREADY);
    return nullptr;
  }
  auto native = std::make_unique<Native>();
  native->socket =
      WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (native->socket == INVALID_SOCKET) {
    error = ErrorText(WSAGetLastError());
    return nullptr;
  }
  const DWORD on = 1;
  const auto* option = reinterpret_cast<const char*>(&on);
  const sockaddr_in endpoint = Endpoint(address, port);
  if (setsockopt(native->socket, SOL_SOCKET, SO_REUSEADDR, option, sizeof on) != 0 ||
      setsockopt(native->socket, SOL_SOCKET, SO_BROADCAST, option, sizeof on) != 0 ||
      setsockopt(native->socket, IPPROTO_IP, IP_PKTINFO, option, sizeof on) != 0 ||
      bind(native->socket, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
    error = ErrorText(WSAGetLastError());
    return nullptr;
  }
  // A refusal leaves the default: the socket still works.
  setsockopt(native->socket, SOL_SOCKET, SO_RCVBUF,
             reinterpret_cast<const char*>(&ReceiveBufferBytes), sizeof ReceiveBufferBytes);
  GUID receiveMessage = WSAID_WSARECVMSG;
  DWORD bytes = 0;
  WSAIoctl(native->socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &receiveMessage,
           sizeof receiveMessage, &native->receiveMessage, sizeof native->receiveMessage, &bytes,
           nullptr, nullptr);
  return std::unique_ptr<UdpSocket>(new UdpSocket(std::move(native)));
}

UdpSocket::UdpSocket(std::unique_ptr<Native> native) : native_(std::move(native)) {
  native_->window =
      platform::windows::MessageWindow(L"UsbTransmitterSocket", &Native::Procedure, this);
  // Also makes the socket non-blocking. The message comes again after each read while more waits.
  WSAAsyncSelect(native_->socket, native_->window, Readable, FD_READ);
}

UdpSocket::~UdpSocket() = default;

namespace {

// Named by its address, which works wherever the index form of imr_interface does not.
int Membership(SOCKET socket, int option, std::uint32_t group, const Ipv4Interface& on) {
  ip_mreq request{};
  request.imr_multiaddr.s_addr = htonl(group);
  request.imr_interface.s_addr = htonl(on.Address);
  return setsockopt(socket, IPPROTO_IP, option, reinterpret_cast<const char*>(&request),
                    sizeof request);
}

}  // namespace

UdpSocket::JoinResult UdpSocket::Join(std::uint32_t group, const Ipv4Interface& on,
                                      std::string& error) {
  if (Membership(native_->socket, IP_ADD_MEMBERSHIP, group, on) == 0) return JoinResult::Joined;
  const int code = WSAGetLastError();
  if (code == WSAEADDRINUSE) return JoinResult::Joined;
  if (code == WSAENOBUFS) return JoinResult::Full;
  error = ErrorText(code);
  return JoinResult::Refused;
}

void UdpSocket::Leave(std::uint32_t group, const Ipv4Interface& on) {
  Membership(native_->socket, IP_DROP_MEMBERSHIP, group, on);
}

void UdpSocket::SendTo(std::span<const std::uint8_t> data, std::uint32_t address,
                       std::uint16_t port) {
  const sockaddr_in endpoint = Endpoint(address, port);
  // A reply that cannot go out is lost, as UDP may lose it anyway.
  (void)sendto(native_->socket, reinterpret_cast<const char*>(data.data()),
               static_cast<int>(data.size()), 0, reinterpret_cast<const sockaddr*>(&endpoint),
               sizeof endpoint);
}

void UdpSocket::Receive() {
  // A batch at a time: the message comes back while more waits, and the window gets its turn.
  for (int batch = 0; batch < 64; ++batch) {
    std::array<std::uint8_t, BufferSize> buffer;
    std::array<char, WSA_CMSG_SPACE(sizeof(IN_PKTINFO))> control{};
    sockaddr_in from{};
    WSABUF data{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&from);
    message.namelen = sizeof from;
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    message.Control = {static_cast<ULONG>(control.size()), control.data()};
    DWORD received = 0;
    const int result =
        native_->receiveMessage != nullptr
            ? native_->receiveMessage(native_->socket, &message, &received, nullptr, nullptr)
            : WSARecvFrom(native_->socket, &data, 1, &received, &message.dwFlags, message.name,
                          &message.namelen, nullptr, nullptr);
    if (result == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEMSGSIZE) continue;  // cut: dropped
      return;                                          // WSAEWOULDBLOCK: all read
    }
    if ((message.dwFlags & MSG_TRUNC) != 0 || from.sin_family != AF_INET) continue;

    Datagram datagram{{buffer.data(), static_cast<std::size_t>(received)},
                      ntohl(from.sin_addr.s_addr),
                      ntohs(from.sin_port),
                      0};
    if (native_->receiveMessage != nullptr) {
      for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c != nullptr;
           c = WSA_CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          IN_PKTINFO info;
          std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
          datagram.To = ntohl(info.ipi_addr.s_addr);
          datagram.Interface = info.ipi_ifindex;
        }
      }
    }
    if (OnDatagram) OnDatagram(datagram);
  }
}

}  // namespace net
