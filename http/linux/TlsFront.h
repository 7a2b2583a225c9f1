#pragma once

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "http/Tls.h"
#include "http/linux/Gnutls.h"
#include "loop/Timer.h"

namespace net {

// HTTPS in front of the HTTP server: each connection's TLS ends here, on the loop, and its plain
// bytes go on through a socket pair whose other end the server takes as if it were the connection
// itself, screened, placed and timed as every other. What the server answers goes back the same
// way. The server's bounds hold for what reaches it; these hold before it: handshakes are few,
// the oldest gives way, and each has RequestTime to end; a tunnel whose server end closed has
// IdleSeconds to hand the client the rest.
class TlsFront {
 public:
  // The plain end of a connection whose handshake ended, from `from`; the taker owns it.
  using Take = std::function<void(int fd, const sockaddr_in& from)>;

  // Null, with why in `error`, where GnuTLS or the credentials cannot be used.
  static std::unique_ptr<TlsFront> Make(const TlsCredentials& credentials, Take take,
                                        std::string& error);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // A connection just accepted: its handshake starts.
  void Admit(int fd, const sockaddr_in& from);
  // Descriptors an established connection holds: its own and the pair's two.
  static constexpr unsigned Descriptors = 3;

  static constexpr unsigned HandshakesMost = 128;
  static constexpr unsigned HandshakesPerAddress = 16;
  static constexpr auto HandshakeTime = std::chrono::seconds(10);
  static constexpr auto FlushTime = std::chrono::seconds(10);

 private:
  struct Tunnel;
  TlsFront(const GnutlsApi& api, gnutls_certificate_credentials_t credentials,
           gnutls_priority_t priorities, Take take);
  void Pump(Tunnel& tunnel);
  bool Shake(Tunnel& tunnel);
  void Unencrypted(Tunnel& tunnel);
  void End(Tunnel& tunnel);
  void Sweep();

  const GnutlsApi& api_;
  gnutls_certificate_credentials_t credentials_;
  gnutls_priority_t priorities_;
  Take take_;
  std::list<Tunnel> tunnels_;
  Timer deadline_;
  bool sweepPosted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace net
