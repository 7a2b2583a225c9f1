#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/Tls.h"

namespace net {

// A request as the server read it, whole: headers and body within the server's limits.
struct HttpRequest {
  std::string_view Method;
  std::string_view Path;
  std::string_view Host;   // the Host header, every byte of it; empty when there is none
  unsigned Hosts = 0;      // how many Host headers came: one, in a well-formed request
  std::string_view Token;  // the X-Token header
  std::string_view Body;
  std::uint32_t From = 0;   // the client's IPv4 address, host order; 0 when not known
  std::string_view Cookie;  // the Cookie header
};

struct HttpResponse {
  HttpResponse(int status = 200, std::string type = "application/json", std::string body = {})
      : Status(status), ContentType(std::move(type)), Body(std::move(body)) {}
  int Status;
  std::string ContentType;
  std::string Body;
  std::string SetCookie;  // a Set-Cookie header, where not empty
};

// A small HTTP/1.1 server on the thread's event loop: no thread of its own. Each request is
// answered at once by the handler. GET at the stream path is an event stream (server-sent events)
// that stays open: Publish sends each open stream the newest event, and a stream whose browser
// reads slowly skips to the newest rather than queueing. Connections, their memory, request
// bodies and the time a request takes to arrive are bounded; what goes beyond is refused or
// closed, and the places are shared between the addresses that ask, so that whatever some
// clients send or hold, the server goes on answering the others.
class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Listens at `address`:`port` (host order), also where that address is not up yet: it is served
  // once it comes. With `tls`, it speaks HTTPS with that certificate, and only HTTPS. Null, with
  // the reason in `error`, when it cannot.
  static std::unique_ptr<HttpServer> Listen(std::uint32_t address, std::uint16_t port,
                                            Handler handler, std::string streamPath,
                                            std::string& error,
                                            const TlsCredentials* tls = nullptr);
  virtual ~HttpServer() = default;

  // Sends `data` to every open stream as one event (it must hold no empty line), and the streams
  // open now. Where streams end after their first event, as on Windows (http.sys streams not on
  // every version it runs on), there are never any: Publish sends nothing and Streams is 0, and a
  // browser that watches asks again within a quarter of a second, getting the newest state as its
  // first event.
  virtual void Publish(std::string data) = 0;
  virtual std::size_t Streams() const = 0;
  // A stream opened: what it is sent first, its first event.
  std::function<std::string()> FirstEvent;

  // The most a request's body may hold.
  static constexpr std::size_t MaxBody = 4096;
};

}  // namespace net
