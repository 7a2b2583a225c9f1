#include "http/linux/TlsFront.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "loop/linux/EventLoop.h"

namespace net {

using Clock = std::chrono::steady_clock;

// What a tunnel holds for each way at a time: half a TLS record, taken again as it goes on.
constexpr std::size_t Chunk = 8 * 1024;

struct TlsFront::Tunnel {
  int Tcp = -1;
  int Plain = -1;  // this end of the pair; the server holds the other
  sockaddr_in From{};
  gnutls_session_t Session = nullptr;
  Clock::time_point Since;                   // accepted
  std::optional<Clock::time_point> Closing;  // the server's end closed, with an answer to hand on
  bool Greeted = false;  // its first byte came: a TLS handshake's, or a plain request's
  bool Shaken = false;
  bool Ended = false;       // to be swept
  bool ClientDone = false;  // it sends nothing more: its close, or its TLS failed
  bool PlainShut = false;
  bool ServerDone = false;
  std::unique_ptr<char[]> In;  // from the client, decrypted, on its way to the server
  std::size_t InAt = 0;
  std::size_t InEnd = 0;
  std::unique_ptr<char[]> Out;  // from the server, on its way to the client
  std::size_t OutLength = 0;
  std::unique_ptr<EventLoop::Watch> TcpWatch;
  std::unique_ptr<EventLoop::Watch> PlainWatch;
  std::uint32_t Address() const { return ntohl(From.sin_addr.s_addr); }
};

std::unique_ptr<TlsFront> TlsFront::Make(const TlsCredentials& credentials, Take take,
                                         std::string& error) {
  const GnutlsApi* api = Gnutls(error);
  if (api == nullptr) return nullptr;
  gnutls_certificate_credentials_t made = ServerCredentials(*api, credentials, error);
  if (made == nullptr) return nullptr;
  // The library's defaults, but the key exchange chosen in this order: X25519 first, whose key
  // share clients send first. Left to choose, GnuTLS took P-384, for which a client is asked
  // again (a round trip more), at twice the CPU of a handshake. Read once, not per handshake.
  gnutls_priority_t priorities = nullptr;
  if (const int read = api->gnutls_priority_init(
          &priorities,
          "NORMAL:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:%SERVER_PRECEDENCE",
          nullptr);
      read < 0) {
    error = "the library's TLS settings: " + ErrorWords(*api, read);
    api->gnutls_certificate_free_credentials(made);
    return nullptr;
  }
  return std::unique_ptr<TlsFront>(new TlsFront(*api, made, priorities, std::move(take)));
}

TlsFront::TlsFront(const GnutlsApi& api, gnutls_certificate_credentials_t credentials,
                   gnutls_priority_t priorities, Take take)
    : api_(api),
      credentials_(credentials),
      priorities_(priorities),
      take_(std::move(take)),
      deadline_([this] { Sweep(); }) {}

TlsFront::~TlsFront() {
  for (Tunnel& tunnel : tunnels_)
    tunnel.Ended = true;
  Sweep();
  api_.gnutls_certificate_free_credentials(credentials_);
  api_.gnutls_priority_deinit(priorities_);
}

void TlsFront::Admit(int fd, const sockaddr_in& from) {
  const std::uint32_t address = ntohl(from.sin_addr.s_addr);
  unsigned shaking = 0;
  unsigned ofAddress = 0;
  Tunnel* oldest = nullptr;
  for (Tunnel& tunnel : tunnels_) {
    if (tunnel.Shaken || tunnel.Ended) continue;
    ++shaking;
    if (tunnel.Address() == address) ++ofAddress;
    if (oldest == nullptr || tunnel.Since < oldest->Since) oldest = &tunnel;
  }
  if (ofAddress >= HandshakesPerAddress) {
    ::close(fd);
    return;
  }
  if (shaking >= HandshakesMost) End(*oldest);
  gnutls_session_t session = nullptr;
  if (api_.gnutls_init(&session, GNUTLS_SERVER | GNUTLS_NONBLOCK | GNUTLS_NO_SIGNAL) < 0) {
    ::close(fd);
    return;
  }
  Tunnel& tunnel = tunnels_.emplace_back();
  tunnel.Tcp = fd;
  tunnel.From = from;
  tunnel.Session = session;
  tunnel.Since = Clock::now();
  if (api_.gnutls_priority_set(session, priorities_) < 0 ||
      api_.gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials_) < 0)
    return End(tunnel);
  api_.gnutls_transport_set_int2(session, fd, fd);
  tunnel.TcpWatch = EventLoop::OfThisThread().WatchChanges(fd, [this, &tunnel] { Pump(tunnel); });
  Pump(tunnel);
  Sweep();
}

bool TlsFront::Shake(Tunnel& tunnel) {
  // A warning alert is not the end of a handshake: it goes on.
  int result = GNUTLS_E_AGAIN;
  for (int i = 0; i < 4; ++i) {
    result = api_.gnutls_handshake(tunnel.Session);
    if (result >= 0 || result == GNUTLS_E_AGAIN || api_.gnutls_error_is_fatal(result) != 0) break;
  }
  if (result == GNUTLS_E_AGAIN || result == GNUTLS_E_INTERRUPTED) return false;
  if (result < 0) {
    End(tunnel);
    return false;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
    End(tunnel);
    return false;
  }
  tunnel.Shaken = true;
  tunnel.Plain = pair[0];
  tunnel.In = std::make_unique<char[]>(Chunk);
  tunnel.Out = std::make_unique<char[]>(Chunk);
  tunnel.PlainWatch =
      EventLoop::OfThisThread().WatchChanges(pair[0], [this, &tunnel] { Pump(tunnel); });
  take_(pair[1], tunnel.From);
  return true;
}

// Moves what each side can take until neither can take more; each watch calls again once its
// descriptor changes.
void TlsFront::Pump(Tunnel& t) {
  if (t.Ended) return;
  if (!t.Greeted) {
    unsigned char first = 0;
    const ssize_t got = ::recv(t.Tcp, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) return End(t);
    t.Greeted = true;
    // Not a handshake (its record type is 22): a browser that was given the page's address
    // without https:// is told where it is.
    if (first != 22) return Unencrypted(t);
  }
  if (!t.Shaken && !Shake(t)) return;
  for (bool moved = true; moved && !t.Ended;) {
    moved = false;
    if (t.InAt == t.InEnd && !t.ClientDone) {
      const ssize_t got = api_.gnutls_record_recv(t.Session, t.In.get(), Chunk);
      if (got > 0) {
        t.InAt = 0;
        t.InEnd = static_cast<std::size_t>(got);
        moved = true;
      } else if (got == 0 || api_.gnutls_error_is_fatal(static_cast<int>(got)) != 0) {
        t.ClientDone = true;
        moved = true;
      } else if (got != GNUTLS_E_AGAIN) {
        moved = true;  // a warning alert or a renegotiation asked for, taken and let be
      }
    }
    if (t.InAt < t.InEnd) {
      const ssize_t sent =
          ::send(t.Plain, t.In.get() + t.InAt, t.InEnd - t.InAt, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0) {
        t.InAt += static_cast<std::size_t>(sent);
        moved = true;
      } else if (errno != EAGAIN && errno != EINTR) {
        return End(t);
      }
    }
    if (t.ClientDone && t.InAt == t.InEnd && !std::exchange(t.PlainShut, true))
      ::shutdown(t.Plain, SHUT_WR);
    if (t.OutLength == 0 && !t.ServerDone) {
      const ssize_t got = ::recv(t.Plain, t.Out.get(), Chunk, MSG_DONTWAIT);
      if (got > 0) {
        t.OutLength = static_cast<std::size_t>(got);
        moved = true;
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        t.ServerDone = true;
        moved = true;
      }
    }
    if (t.OutLength > 0) {
      // After GNUTLS_E_AGAIN the same bytes are sent again, as GnuTLS asks.
      const ssize_t sent = api_.gnutls_record_send(t.Session, t.Out.get(), t.OutLength);
      if (sent > 0) {
        t.OutLength -= static_cast<std::size_t>(sent);
        std::memmove(t.Out.get(), t.Out.get() + sent, t.OutLength);
        moved = true;
      } else if (sent != GNUTLS_E_AGAIN && sent != GNUTLS_E_INTERRUPTED) {
        return End(t);
      }
    }
    if (t.ServerDone && t.OutLength == 0) {
      (void)api_.gnutls_bye(t.Session, GNUTLS_SHUT_WR);  // as far as the socket takes it now
      return End(t);
    }
  }
  // The server is done with it, and the client has the rest of the answer to read: it has
  // FlushTime to read it.
  if (!t.Closing && t.OutLength > 0) {
    pollfd closed{t.Plain, POLLRDHUP, 0};
    if (::poll(&closed, 1, 0) == 1 && (closed.revents & (POLLRDHUP | POLLHUP)) != 0) {
      t.Closing = Clock::now();
      Sweep();
    }
  }
}

void TlsFront::Unencrypted(Tunnel& tunnel) {
  // Read first: closed with a request unread, the socket would be reset and the answer lost.
  std::array<char, 4096> discard;
  for (int i = 0; i < 16 && ::recv(tunnel.Tcp, discard.data(), discard.size(), MSG_DONTWAIT) > 0;
       ++i) {
  }
  static constexpr std::string_view Body =
      "This page is served over HTTPS only: open its address with https:// in front.\n";
  const std::string answer =
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
      std::to_string(Body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(Body);
  (void)::send(tunnel.Tcp, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  End(tunnel);
}

void TlsFront::End(Tunnel& tunnel) {
  tunnel.Ended = true;
  // Swept from the loop: this may be a call of the tunnel's own watch.
  if (std::exchange(sweepPosted_, true)) return;
  EventLoop::OfThisThread().Post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    sweepPosted_ = false;
    Sweep();
  });
}

// Ends the tunnels past their time, removes the ended, and waits for the next deadline: none
// while no handshake or flush runs.
void TlsFront::Sweep() {
  const auto now = Clock::now();
  auto next = Clock::time_point::max();
  for (Tunnel& tunnel : tunnels_) {
    if (tunnel.Ended) continue;
    std::optional<Clock::time_point> due;
    if (!tunnel.Shaken) due = tunnel.Since + HandshakeTime;
    if (tunnel.Closing) due = *tunnel.Closing + FlushTime;
    if (!due) continue;
    if (now >= *due) {
      tunnel.Ended = true;
    } else {
      next = std::min(next, *due);
    }
  }
  tunnels_.remove_if([this](Tunnel& tunnel) {
    if (!tunnel.Ended) return false;
    tunnel.TcpWatch.reset();
    tunnel.PlainWatch.reset();
    if (tunnel.Session != nullptr) api_.gnutls_deinit(tunnel.Session);
    if (tunnel.Tcp >= 0) ::close(tunnel.Tcp);
    if (tunnel.Plain >= 0) ::close(tunnel.Plain);
    return true;
  });
  if (next == Clock::time_point::max()) {
    deadline_.Stop();
  } else {
    deadline_.Start(std::chrono::ceil<std::chrono::milliseconds>(next - now));
  }
}

}  // namespace net
