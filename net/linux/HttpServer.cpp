// The HTTP server on Linux: GNU libmicrohttpd, driven from the thread's epoll loop through the
// epoll descriptor it keeps (MHD_USE_EPOLL without a thread of its own), so that requests are
// answered on the same thread as the node's sockets and devices. The library is loaded only by a
// node that serves its page: it brings GnuTLS and its libraries, some 3 MiB of memory that a node
// without a page need not carry.
#include "net/HttpServer.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>

#include "net/Timer.h"
#include "net/linux/EventLoop.h"

namespace net {
namespace {

#define MHD_FUNCTIONS(X)               \
  X(MHD_add_response_header)           \
  X(MHD_create_response_from_buffer)   \
  X(MHD_create_response_from_callback) \
  X(MHD_destroy_response)              \
  X(MHD_get_daemon_info)               \
  X(MHD_get_timeout)                   \
  X(MHD_lookup_connection_value)       \
  X(MHD_queue_response)                \
  X(MHD_resume_connection)             \
  X(MHD_run)                           \
  X(MHD_start_daemon)                  \
  X(MHD_stop_daemon)                   \
  X(MHD_suspend_connection)

// The functions used, from the library's ABI 12 (Debian's libmicrohttpd12).
struct MhdApi {
#define MHD_POINTER(name) decltype(&::name) name = nullptr;
  MHD_FUNCTIONS(MHD_POINTER)
#undef MHD_POINTER
};

// Loads the library into `api`; its handle, or null with why in `error`.
void* LoadMhd(MhdApi& api, std::string& error) {
  void* library = ::dlopen("libmicrohttpd.so.12", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    error = ::dlerror();
    return nullptr;
  }
#define MHD_RESOLVE(name) api.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));
  MHD_FUNCTIONS(MHD_RESOLVE)
#undef MHD_RESOLVE
#define MHD_MISSING(name) || api.name == nullptr
  if (false MHD_FUNCTIONS(MHD_MISSING)) {
#undef MHD_MISSING
    error = "libmicrohttpd.so.12 lacks a function that this program calls";
    ::dlclose(library);
    return nullptr;
  }
  return library;
}

// Bounds: a venue network may send anything, at any rate.
constexpr unsigned Connections = 64;
constexpr unsigned ConnectionsPerAddress = 16;
constexpr std::size_t ConnectionMemory = 16 * 1024;  // headers and the read buffer
constexpr unsigned IdleSeconds = 10;                 // a slow or silent client is closed

// What every answer carries: nothing is cached, sniffed, framed by another site or sent along as
// a referrer.
void SecureHeaders(const MhdApi& api, MHD_Response* response) {
  api.MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  api.MHD_add_response_header(response, "Cache-Control", "no-store");
  api.MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  api.MHD_add_response_header(response, "Content-Security-Policy",
                              "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                              "form-action 'none'");
}

class MhdServer final : public HttpServer {
 public:
  MhdServer(Handler handler, std::string streamPath)
      : handler_(std::move(handler)),
        streamPath_(std::move(streamPath)),
        timer_([this] { Run(); }) {}

  ~MhdServer() override {
    if (daemon_ == nullptr) {
      if (library_ != nullptr) ::dlclose(library_);
      return;
    }
    // MHD stops only with no connection suspended: the streams end first.
    stopping_ = true;
    for (Stream& stream : streams_) {
      if (std::exchange(stream.Suspended, false)) api_.MHD_resume_connection(stream.Connection);
    }
    api_.MHD_run(daemon_);
    api_.MHD_stop_daemon(daemon_);
    ::dlclose(library_);
  }

  bool Start(std::uint32_t address, std::uint16_t port, std::string& error) {
    library_ = LoadMhd(api_, error);
    if (library_ == nullptr) return false;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(address);
    daemon_ = api_.MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, port, nullptr, nullptr, &MhdServer::Access, this,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&at), MHD_OPTION_CONNECTION_LIMIT,
        Connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, ConnectionsPerAddress,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT,
        IdleSeconds, MHD_OPTION_NOTIFY_COMPLETED, &MhdServer::Completed, this, MHD_OPTION_END);
    if (daemon_ == nullptr) {
      error = std::strerror(errno);
      return false;
    }
    const MHD_DaemonInfo* info = api_.MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    watch_ = EventLoop::OfThisThread().WatchReadable(info->epoll_fd, [this] { Run(); });
    return true;
  }

  void Publish(std::string data) override {
    const std::string event = "data: " + data + "\n\n";
    for (Stream& stream : streams_) {
      // A browser still reading an event gets the newest one after it, never a queue.
      if (stream.Sent < stream.Pending.size() && stream.Sent > 0) {
        stream.Next = event;
      } else {
        stream.Pending = event;
        stream.Sent = 0;
      }
      if (std::exchange(stream.Suspended, false)) api_.MHD_resume_connection(stream.Connection);
    }
    // Run from the loop, never from within a request's callback that may have led here.
    if (!std::exchange(runPosted_, true)) {
      EventLoop::OfThisThread().Post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        runPosted_ = false;
        Run();
      });
    }
  }

  std::size_t Streams() const override { return streams_.size(); }

 private:
  struct Stream {
    MhdServer* Server;
    MHD_Connection* Connection;
    std::string Pending;
    std::string Next;
    std::size_t Sent = 0;
    bool Suspended = false;
  };
  // A request as it arrives: its body, up to the limit.
  struct Arriving {
    std::string Body;
    bool TooLarge = false;
  };

  // Processes what is ready, then waits for MHD's next deadline, if it has one: none while no
  // connection is open, so that an idle server wakes for nothing.
  void Run() {
    api_.MHD_run(daemon_);
    MHD_UNSIGNED_LONG_LONG wait = 0;
    if (api_.MHD_get_timeout(daemon_, &wait) == MHD_YES) {
      timer_.Start(std::chrono::milliseconds(std::max<MHD_UNSIGNED_LONG_LONG>(wait, 1)));
    } else {
      timer_.Stop();
    }
  }

  static MHD_Result Access(void* self, MHD_Connection* connection, const char* url,
                           const char* method, const char* /*version*/, const char* upload,
                           std::size_t* uploadSize, void** context) {
    auto& server = *static_cast<MhdServer*>(self);
    if (*context == nullptr) {
      *context = new Arriving;
      return MHD_YES;
    }
    auto& arriving = *static_cast<Arriving*>(*context);
    if (*uploadSize != 0) {
      if (arriving.Body.size() + *uploadSize > MaxBody) {
        arriving.TooLarge = true;
      } else {
        arriving.Body.append(upload, *uploadSize);
      }
      *uploadSize = 0;
      return MHD_YES;
    }
    const auto header = [&server, connection](const char* name) {
      const char* value =
          server.api_.MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
      return std::string_view(value != nullptr ? value : "");
    };
    const HttpRequest request{method, url, header("Host"), header("X-Token"), arriving.Body};
    HttpResponse response;
    if (arriving.TooLarge) {
      response = {413, "application/json", R"({"error":"the request is too large."})"};
    } else if (request.Method == "GET" && request.Path == server.streamPath_) {
      // The stream is answered by the handler like a GET of the page's data, which refuses what
      // it would refuse there; else it opens.
      response = server.handler_(request);
      if (response.Status == 200) return server.OpenStream(connection);
    } else {
      response = server.handler_(request);
    }
    MHD_Response* answer = server.api_.MHD_create_response_from_buffer(
        response.Body.size(), response.Body.data(), MHD_RESPMEM_MUST_COPY);
    server.api_.MHD_add_response_header(answer, "Content-Type", response.ContentType.c_str());
    SecureHeaders(server.api_, answer);
    const MHD_Result queued =
        server.api_.MHD_queue_response(connection, static_cast<unsigned>(response.Status), answer);
    server.api_.MHD_destroy_response(answer);
    return queued;
  }

  MHD_Result OpenStream(MHD_Connection* connection) {
    Stream& stream = streams_.emplace_back(Stream{this, connection, {}, {}, 0, false});
    if (FirstEvent) stream.Pending = "data: " + FirstEvent() + "\n\n";
    MHD_Response* answer = api_.MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 4096, &MhdServer::Read, &stream, &MhdServer::Closed);
    api_.MHD_add_response_header(answer, "Content-Type", "text/event-stream");
    SecureHeaders(api_, answer);
    const MHD_Result queued = api_.MHD_queue_response(connection, MHD_HTTP_OK, answer);
    api_.MHD_destroy_response(answer);
    return queued;
  }

  // What a stream sends next; with nothing new, it rests until Publish.
  static ssize_t Read(void* cls, std::uint64_t /*position*/, char* buffer, std::size_t max) {
    auto& stream = *static_cast<Stream*>(cls);
    if (stream.Server->stopping_) return MHD_CONTENT_READER_END_OF_STREAM;
    if (stream.Sent == stream.Pending.size() && !stream.Next.empty()) {
      stream.Pending = std::exchange(stream.Next, {});
      stream.Sent = 0;
    }
    if (stream.Sent == stream.Pending.size()) {
      stream.Pending.clear();
      stream.Sent = 0;
      stream.Suspended = true;
      stream.Server->api_.MHD_suspend_connection(stream.Connection);
      return 0;
    }
    const std::size_t count = std::min(max, stream.Pending.size() - stream.Sent);
    std::memcpy(buffer, stream.Pending.data() + stream.Sent, count);
    stream.Sent += count;
    return static_cast<ssize_t>(count);
  }

  static void Closed(void* cls) {
    auto* stream = static_cast<Stream*>(cls);
    stream->Server->streams_.remove_if([stream](const Stream& s) { return &s == stream; });
  }

  static void Completed(void* /*self*/, MHD_Connection* /*connection*/, void** context,
                        MHD_RequestTerminationCode /*why*/) {
    delete static_cast<Arriving*>(*context);
    *context = nullptr;
  }

  Handler handler_;
  std::string streamPath_;
  MhdApi api_;
  void* library_ = nullptr;
  MHD_Daemon* daemon_ = nullptr;
  std::unique_ptr<EventLoop::Watch> watch_;
  Timer timer_;
  std::list<Stream> streams_;  // a stream's place stays put while it is open
  bool runPosted_ = false;
  bool stopping_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // gone with the server
};

}  // namespace

std::unique_ptr<HttpServer> HttpServer::Listen(std::uint32_t address, std::uint16_t port,
                                               Handler handler, std::string streamPath,
                                               std::string& error) {
  auto server = std::make_unique<MhdServer>(std::move(handler), std::move(streamPath));
  if (!server->Start(address, port, error)) return nullptr;
  return server;
}

}  // namespace net
