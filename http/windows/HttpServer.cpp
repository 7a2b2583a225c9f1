// The HTTP server on Windows: the system's HTTP Server API (http.sys), version 1. A request is
// received overlapped; the system's wait thread only posts its completion to this thread's message
// loop, where it is answered, so requests are handled on the same thread as the node's sockets
// and devices. http.sys bounds connections, headers and idle time itself.
//
// An event stream ends after each event with a retry time, so that the browser asks again at once
// (EventSource's reconnection): http.sys's streamed responses are not in every version this runs
// on (Wine's), and a browser then polls at that pace while it watches.
#include <winsock2.h>
// After winsock2.h:
#include <http.h>
#include <windows.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "http/HttpServer.h"
#include "loop/Ipv4Interfaces.h"
#include "platform/windows/Win32.h"

namespace net {
namespace {

constexpr UINT Completed = WM_APP;
// How soon a browser that watches asks again.
constexpr const char* Retry = "retry: 250\n";

// The request and its body as received; what goes beyond is refused (413).
constexpr std::size_t RequestBuffer = 16 * 1024 + HttpServer::MaxBody;

std::string Method(const HTTP_REQUEST& request) {
  switch (request.Verb) {
    case HttpVerbGET:
      return "GET";
    case HttpVerbHEAD:
      return "HEAD";
    case HttpVerbPOST:
      return "POST";
    case HttpVerbPUT:
      return "PUT";
    case HttpVerbDELETE:
      return "DELETE";
    case HttpVerbOPTIONS:
      return "OPTIONS";
    default:
      return std::string(request.pUnknownVerb != nullptr ? request.pUnknownVerb : "",
                         request.UnknownVerbLength);
  }
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 421:
      return "Misdirected Request";
    default:
      return "Error";
  }
}

class HttpSysServer final : public HttpServer {
 public:
  HttpSysServer(Handler handler, std::string streamPath)
      : handler_(std::move(handler)),
        streamPath_(std::move(streamPath)),
        buffer_(RequestBuffer / sizeof(ULONGLONG) + 1) {}

  ~HttpSysServer() override {
    if (wait_ != nullptr) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);  // its callback is done
    if (queue_ != nullptr) {
      CancelIoEx(queue_, &overlapped_);
      DWORD bytes = 0;
      GetOverlappedResult(queue_, &overlapped_, &bytes, TRUE);
      CloseHandle(queue_);
    }
    if (event_ != nullptr) CloseHandle(event_);
    if (window_ != nullptr) DestroyWindow(window_);
    if (initialized_) HttpTerminate(HTTP_INITIALIZE_SERVER, nullptr);
  }

  bool Start(std::uint32_t address, std::uint16_t port, std::string& error) {
    const auto failed = [&error](const char* step, ULONG code) {
      error = std::string(step) + " failed with Windows error " + std::to_string(code);
      return false;
    };
    if (const ULONG code = HttpInitialize(HTTPAPI_VERSION_1, HTTP_INITIALIZE_SERVER, nullptr))
      return failed("HttpInitialize", code);
    initialized_ = true;
    if (const ULONG code = HttpCreateHttpHandle(&queue_, 0))
      return failed("HttpCreateHttpHandle", code);
    const std::string url = "http://" + Ipv4Text(address) + ":" + std::to_string(port) + "/";
    const std::wstring wide(url.begin(), url.end());
    if (const ULONG code = HttpAddUrl(queue_, wide.c_str(), nullptr))
      return failed("HttpAddUrl", code);
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    window_ =
        platform::windows::MessageWindow(L"UsbTransmitterHttp", &HttpSysServer::Procedure, this);
    if (!RegisterWaitForSingleObject(&wait_, event_, &HttpSysServer::Signalled, this, INFINITE,
                                     WT_EXECUTEDEFAULT))
      return failed("RegisterWaitForSingleObject", GetLastError());
    Receive();
    return true;
  }

  void Publish(std::string /*data*/) override {}
  std::size_t Streams() const override { return 0; }

 private:
  HTTP_REQUEST* Request() { return reinterpret_cast<HTTP_REQUEST*>(buffer_.data()); }

  void Receive() {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_;
    // Done at once or later, the event is set either way, and the loop answers.
    HttpReceiveHttpRequest(queue_, HTTP_NULL_ID, HTTP_RECEIVE_REQUEST_FLAG_COPY_BODY, Request(),
                           static_cast<ULONG>(buffer_.size() * sizeof(ULONGLONG)), nullptr,
                           &overlapped_);
  }

  static VOID CALLBACK Signalled(PVOID self, BOOLEAN /*timedOut*/) {
    PostMessageW(static_cast<HttpSysServer*>(self)->window_, Completed, 0, 0);
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* server = platform::windows::UserOf<HttpSysServer>(window);
    if (message != Completed || server == nullptr) return DefWindowProcW(window, message, w, l);
    server->Answer();
    return 0;
  }

  void Answer() {
    DWORD bytes = 0;
    const BOOL received = GetOverlappedResult(queue_, &overlapped_, &bytes, FALSE);
    const DWORD code = received ? ERROR_SUCCESS : GetLastError();
    if (code == ERROR_IO_INCOMPLETE) return;
    if (code == ERROR_OPERATION_ABORTED) return;  // closing
    const HTTP_REQUEST& request = *Request();
    if (code == ERROR_SUCCESS || code == ERROR_MORE_DATA) {
      const bool tooLarge = code == ERROR_MORE_DATA ||
                            (request.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0;
      Send(request.RequestId, tooLarge ? HttpResponse{413, "application/json",
                                                      R"({"error":"the request is too large."})"}
                                       : Handle(request));
    }
    Receive();
  }

  HttpResponse Handle(const HTTP_REQUEST& request) {
    std::string token;
    for (USHORT i = 0; i < request.Headers.UnknownHeaderCount; ++i) {
      const HTTP_UNKNOWN_HEADER& header = request.Headers.pUnknownHeaders[i];
      if (_strnicmp(header.pName, "X-Token", header.NameLength) == 0 && header.NameLength == 7)
        token.assign(header.pRawValue, header.RawValueLength);
    }
    std::string body;
    for (USHORT i = 0; i < request.EntityChunkCount; ++i) {
      const HTTP_DATA_CHUNK& chunk = request.pEntityChunks[i];
      if (chunk.DataChunkType == HttpDataChunkFromMemory)
        body.append(static_cast<const char*>(chunk.FromMemory.pBuffer),
                    chunk.FromMemory.BufferLength);
    }
    if (body.size() > MaxBody)
      return {413, "application/json", R"({"error":"the request is too large."})"};
    const HTTP_KNOWN_HEADER& host = request.Headers.KnownHeaders[HttpHeaderHost];
    const std::string method = Method(request);
    std::string path(request.pRawUrl, request.RawUrlLength);
    path = path.substr(0, path.find('?'));
    std::uint32_t from = 0;
    if (const SOCKADDR* remote = request.Address.pRemoteAddress;
        remote != nullptr && remote->sa_family == AF_INET)
      from = ntohl(reinterpret_cast<const SOCKADDR_IN*>(remote)->sin_addr.s_addr);
    const HTTP_KNOWN_HEADER& cookie = request.Headers.KnownHeaders[HttpHeaderCookie];
    // http.sys itself refuses a request with more than one Host.
    HttpResponse response =
        handler_({method, path, std::string_view(host.pRawValue, host.RawValueLength),
                  host.RawValueLength > 0 ? 1u : 0u, token, body, from,
                  std::string_view(cookie.pRawValue, cookie.RawValueLength)});
    if (method == "GET" && path == streamPath_ && response.Status == 200) {
      response.ContentType = "text/event-stream";
      response.Body = std::string(Retry) + "data: " + response.Body + "\n\n";
    }
    return response;
  }

  void Send(HTTP_REQUEST_ID id, const HttpResponse& answer) {
    HTTP_RESPONSE response{};
    response.StatusCode = static_cast<USHORT>(answer.Status);
    const char* reason = Reason(answer.Status);
    response.pReason = reason;
    response.ReasonLength = static_cast<USHORT>(std::strlen(reason));
    response.Headers.KnownHeaders[HttpHeaderContentType].pRawValue = answer.ContentType.c_str();
    response.Headers.KnownHeaders[HttpHeaderContentType].RawValueLength =
        static_cast<USHORT>(answer.ContentType.size());
    response.Headers.KnownHeaders[HttpHeaderCacheControl].pRawValue = "no-store";
    response.Headers.KnownHeaders[HttpHeaderCacheControl].RawValueLength = 8;
    if (!answer.SetCookie.empty()) {
      response.Headers.KnownHeaders[HttpHeaderSetCookie].pRawValue = answer.SetCookie.c_str();
      response.Headers.KnownHeaders[HttpHeaderSetCookie].RawValueLength =
          static_cast<USHORT>(answer.SetCookie.size());
    }
    // What every answer carries, as on Linux.
    static constexpr std::pair<const char*, const char*> Secure[] = {
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"}};
    HTTP_UNKNOWN_HEADER headers[std::size(Secure)]{};
    for (std::size_t i = 0; i < std::size(Secure); ++i) {
      headers[i].pName = Secure[i].first;
      headers[i].NameLength = static_cast<USHORT>(std::strlen(Secure[i].first));
      headers[i].pRawValue = Secure[i].second;
      headers[i].RawValueLength = static_cast<USHORT>(std::strlen(Secure[i].second));
    }
    response.Headers.pUnknownHeaders = headers;
    response.Headers.UnknownHeaderCount = static_cast<USHORT>(std::size(Secure));
    HTTP_DATA_CHUNK chunk{};
    chunk.DataChunkType = HttpDataChunkFromMemory;
    chunk.FromMemory.pBuffer = const_cast<char*>(answer.Body.data());
    chunk.FromMemory.BufferLength = static_cast<ULONG>(answer.Body.size());
    if (!answer.Body.empty()) {
      response.EntityChunkCount = 1;
      response.pEntityChunks = &chunk;
    }
    // Small answers that http.sys takes into its own buffers: the loop does not wait for the
    // browser to read them.
    ULONG sent = 0;
    HttpSendHttpResponse(queue_, id, 0, &response, nullptr, &sent, nullptr, 0, nullptr, nullptr);
  }

  Handler handler_;
  std::string streamPath_;
  std::vector<ULONGLONG> buffer_;  // aligned as HTTP_REQUEST needs
  bool initialized_ = false;
  HANDLE queue_ = nullptr;
  HANDLE event_ = nullptr;
  HANDLE wait_ = nullptr;
  HWND window_ = nullptr;
  OVERLAPPED overlapped_{};
};

}  // namespace

std::unique_ptr<HttpServer> HttpServer::Listen(std::uint32_t address, std::uint16_t port,
                                               Handler handler, std::string streamPath,
                                               std::string& error, const TlsCredentials* tls) {
  // http.sys serves HTTPS only with a certificate bound to the address in the system's store,
  // which the node does not make.
  if (tls != nullptr) {
    error = "HTTPS is served by the node on Linux only";
    return nullptr;
  }
  auto server = std::make_unique<HttpSysServer>(std::move(handler), std::move(streamPath));
  if (!server->Start(address, port, error)) return nullptr;
  return server;
}

}  // namespace net
