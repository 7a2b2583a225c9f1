// The HTTP server on Linux: GNU libmicrohttpd, driven from the thread's epoll loop through the
// epoll descriptor it keeps (MHD_USE_EPOLL without a thread of its own), so that requests are
// answered on the same thread as the node's sockets and devices. The library is loaded only by a
// node that serves its page: it brings GnuTLS and its libraries, some 3 MiB of memory that a node
// without a page need not carry.
//
// The server accepts its connections itself and hands them to the library (MHD_add_connection):
// who gets a place is decided here, where the places are shared between addresses, and the
// listening socket is always watched. Left to the library at its connection limit, the listening
// socket leaves its epoll set until the library runs again, and with no connection left there is
// nothing that would run it: the page stopped answering for good.
#include "http/HttpServer.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

#include "http/linux/TlsFront.h"
#include "loop/Timer.h"
#include "loop/linux/EventLoop.h"

namespace net {
namespace {

#define MHD_FUNCTIONS(X)               \
  X(MHD_add_connection)                \
  X(MHD_add_response_header)           \
  X(MHD_create_response_from_buffer)   \
  X(MHD_create_response_from_callback) \
  X(MHD_destroy_response)              \
  X(MHD_get_connection_info)           \
  X(MHD_get_connection_values)         \
  X(MHD_get_daemon_info)               \
  X(MHD_get_timeout)                   \
  X(MHD_lookup_connection_value)       \
  X(MHD_lookup_connection_value_n)     \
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

using Clock = std::chrono::steady_clock;

// Bounds: a venue network may send anything, at any rate.
// Connections whose headers are still arriving cost a descriptor and an entry here, nothing of the
// library's: many are kept, the oldest closed for a newcomer, so that whatever number of slow
// clients from whatever number of addresses, a browser's request (whose headers come at once)
// reaches a place.
constexpr unsigned ScreenedMost = 512;
constexpr unsigned ScreenedPerAddress = 32;
// Requests whose headers have arrived, in the library's hands: read, answered, or streaming.
constexpr unsigned Places = 64;
constexpr unsigned PlacesPerAddress = 16;  // a browser opens 6 to a host; two tabs, a script
constexpr unsigned Leaving = 16;           // told to go, until the library has closed them
constexpr std::size_t ConnectionMemory = 16 * 1024;     // headers and the read buffer
constexpr unsigned IdleSeconds = 10;                    // an answer that the client does not read
constexpr auto RequestTime = std::chrono::seconds(10);  // for a request to arrive whole
// With every place taken, a request whose body has taken longer than this to arrive gives way: a
// browser sends its request at once, one that waits is slow on purpose.
constexpr auto Patience = std::chrono::seconds(1);
// While streams are open, a comment goes to each this often, so that a browser that went without
// a word (a phone off the network) is found out: TCP gives up on it once the comment goes
// unacknowledged for UnacknowledgedMs.
constexpr auto Heartbeat = std::chrono::seconds(10);
constexpr unsigned UnacknowledgedMs = 20000;
constexpr int AcceptsPerWake = 32;
// A body past the limit is still read, up to this, so that its 413 reaches a client that sent it
// whole before reading; a longer one is answered at once (and may not hear it).
constexpr std::size_t ReadPastLimit = 64 * 1024;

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

MHD_Result CountHosts(void* count, MHD_ValueKind /*kind*/, const char* key, const char* /*value*/) {
  if (::strcasecmp(key, "Host") == 0) ++*static_cast<unsigned*>(count);
  return MHD_YES;
}

class MhdServer final : public HttpServer {
 public:
  MhdServer(Handler handler, std::string streamPath)
      : handler_(std::move(handler)),
        streamPath_(std::move(streamPath)),
        timer_([this] { Run(); }) {}

  ~MhdServer() override {
    listening_.reset();
    front_.reset();
    for (auto& [fd, client] : clients_) {
      if (client.Now == Client::State::Screened) {
        client.Readable.reset();
        ::close(fd);
      }
    }
    if (daemon_ != nullptr) {
      // MHD stops only with no connection suspended: the streams end first.
      stopping_ = true;
      for (Stream& stream : streams_)
        Resume(stream);
      api_.MHD_run(daemon_);
      api_.MHD_stop_daemon(daemon_);
    }
    retired_.clear();
    if (listen_ >= 0) ::close(listen_);
    if (reserve_ >= 0) ::close(reserve_);
    if (library_ != nullptr) ::dlclose(library_);
  }

  bool Start(std::uint32_t address, std::uint16_t port, std::string& error,
             const TlsCredentials* tls) {
    library_ = LoadMhd(api_, error);
    if (library_ == nullptr) return false;
    if (tls != nullptr) {
      front_ = TlsFront::Make(
          *tls,
          [this](int fd, const sockaddr_in& from) {
            Admit(fd, from);
            RunSoon();
          },
          error);
      if (!front_) return false;
    }
    if (!Open(address, port, error)) return false;
    daemon_ = api_.MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr,
        &MhdServer::Access, this, MHD_OPTION_CONNECTION_LIMIT, Places + Leaving,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT,
        IdleSeconds, MHD_OPTION_NOTIFY_COMPLETED, &MhdServer::Completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &MhdServer::Notified, this, MHD_OPTION_END);
    if (daemon_ == nullptr) {
      error = std::strerror(errno);
      return false;
    }
    const MHD_DaemonInfo* info = api_.MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    EventLoop& loop = EventLoop::OfThisThread();
    watch_ = loop.WatchReadable(info->epoll_fd, [this] { Run(); });
    listening_ = loop.WatchReadable(listen_, [this] { Accept(); });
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
      Resume(stream);
    }
    RunSoon();
  }

  std::size_t Streams() const override { return streams_.size(); }

 private:
  struct Stream {
    MhdServer* Server;
    MHD_Connection* Connection;
    int Fd;
    std::string Pending;
    std::string Next;
    std::size_t Sent = 0;
    bool Suspended = false;
    bool Gone = false;  // the browser closed it, or its place was given to another
    std::unique_ptr<EventLoop::Watch> Hangup;  // while suspended: the browser closing it
  };
  // A connection, from its accept to its close: one request each.
  struct Client {
    int Fd;
    sockaddr_in From;
    Clock::time_point Since;  // accepted
    // Screened: its headers are read here, as they arrive, before the library takes it.
    // Arriving: the library reads the rest of its request.
    enum class State { Screened, Arriving, Answering, Streaming } Now = State::Screened;
    bool Leaving = false;  // told to go: the library closes it at its next run
    Stream* Streaming = nullptr;
    std::unique_ptr<EventLoop::Watch> Readable;  // while screened
    std::uint32_t Address() const { return ntohl(From.sin_addr.s_addr); }
    bool Waiting() const { return Now == State::Screened || Now == State::Arriving; }
  };
  // A request as it arrives: its body, up to the limit.
  struct Arriving {
    std::string Body;
    std::size_t Received = 0;
  };
  static HttpResponse TooLarge() {
    return {413, "application/json", R"({"error":"the request is too large."})"};
  }

  bool Open(std::uint32_t address, std::uint16_t port, std::string& error) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
      error = std::strerror(errno);
      return false;
    }
    const int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // An address that is not up yet (DHCP at boot) is served once it comes, and again whenever
    // it comes back.
    ::setsockopt(listen_, IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(address);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listen_, 128) != 0) {
      error = std::strerror(errno);
      return false;
    }
    // Kept to be given up when descriptors run out: then a newcomer can still be taken off the
    // queue and closed, rather than waking the loop for ever.
    reserve_ = ::fcntl(listen_, F_DUPFD_CLOEXEC, 0);
    // Half the descriptors this process may have, at most, go to connections being screened.
    rlimit descriptors{};
    // Under TLS each holds three: its own and a pair's two.
    const rlim_t each = front_ ? TlsFront::Descriptors : 1;
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
      screenedLimit_ = static_cast<unsigned>(
          std::clamp<rlim_t>(descriptors.rlim_cur / 2 / each, 16, ScreenedMost));
    return true;
  }

  void Accept() {
    for (int i = 0; i < AcceptsPerWake; ++i) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&from), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0 && front_) {
        const unsigned unacknowledged = UnacknowledgedMs;
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
        front_->Admit(fd, from);
        continue;
      }
      if (fd >= 0) {
        Admit(fd, from);
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && reserve_ >= 0) {
        ::close(reserve_);
        const int refused = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (refused >= 0) ::close(refused);
        reserve_ = ::fcntl(listen_, F_DUPFD_CLOEXEC, 0);
        continue;
      }
      break;
    }
    Run();
  }

  // Taken to be screened; where every such place is taken, the oldest gives way.
  void Admit(int fd, const sockaddr_in& from) {
    const std::uint32_t address = ntohl(from.sin_addr.s_addr);
    unsigned screened = 0;
    unsigned ofAddress = 0;
    Client* oldest = nullptr;
    for (auto& [_, client] : clients_) {
      if (client.Now != Client::State::Screened) continue;
      ++screened;
      if (client.Address() == address) ++ofAddress;
      if (oldest == nullptr || client.Since < oldest->Since) oldest = &client;
    }
    if (ofAddress >= ScreenedPerAddress) {
      ::close(fd);
      return;
    }
    if (screened >= screenedLimit_) Close(*oldest);
    const unsigned unacknowledged = UnacknowledgedMs;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
    Client& client = clients_
                         .emplace(fd, Client{fd, from, Clock::now(), Client::State::Screened, false,
                                             nullptr, nullptr})
                         .first->second;
    // Peeked at, not read: a watch that stays readable would wake the loop until the rest came.
    // A request that came with the connection is there at once, and told by the watch's start.
    client.Readable = EventLoop::OfThisThread().WatchArrivals(fd, [this, fd] { Screen(fd); });
  }

  // The request's headers, looked at as they arrive and before the library reads them, for what
  // it would take without a word: a NUL byte (the library ends a header's value there, so that
  // "Host: 127.0.0.1\0evil" would pass as 127.0.0.1) and a second Host. Then the library takes
  // the connection.
  void Screen(int fd) {
    const auto found = clients_.find(fd);
    if (found == clients_.end() || found->second.Now != Client::State::Screened) return;
    Client& client = found->second;
    std::array<char, ConnectionMemory> head;
    const ssize_t got = ::recv(fd, head.data(), head.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) return Close(client);
    const std::string_view arrived(head.data(), static_cast<std::size_t>(got));
    const std::size_t end = arrived.find("\r\n\r\n");
    pollfd closing{fd, POLLRDHUP, 0};
    // Closed with its request unfinished: nothing more will come.
    if (end == std::string_view::npos && ::poll(&closing, 1, 0) == 1 &&
        (closing.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
      return Close(client);
    if (end == std::string_view::npos) {
      if (arrived.size() == head.size())
        Refuse(client, "431 Request Header Fields Too Large",
               "the request's headers are too large.");
      return;
    }
    const std::string_view headers = arrived.substr(0, end + 2);
    unsigned hosts = 0;
    for (std::size_t line = headers.find("\r\n"); line != std::string_view::npos;
         line = headers.find("\r\n", line + 2)) {
      if (line + 7 <= headers.size() && ::strncasecmp(headers.data() + line + 2, "host:", 5) == 0)
        ++hosts;
    }
    if (headers.find('\0') != std::string_view::npos || hosts > 1)
      return Refuse(client, "400 Bad Request",
                    "a request names its host once, in a Host header of a host name.");
    if (!Place(client.Address()))
      return Refuse(client, "503 Service Unavailable", "the page is busy: try again.");
    retired_.push_back({std::move(client.Readable), -1});
    client.Now = Client::State::Arriving;
    // On failure the library has closed the socket.
    if (api_.MHD_add_connection(daemon_, fd, reinterpret_cast<const sockaddr*>(&client.From),
                                sizeof client.From) != MHD_YES) {
      clients_.erase(fd);
    }
    RunSoon();
  }

  // Refused before the library took it: the answer goes as far as the socket takes it at once.
  // What the client sent is read first: closed with it unread, the socket would be reset, and the
  // answer lost on the way.
  void Refuse(Client& client, const char* status, const char* why) {
    std::array<char, 4096> discard;
    for (int i = 0; i < 16 && ::recv(client.Fd, discard.data(), discard.size(), MSG_DONTWAIT) > 0;
         ++i) {
    }
    const std::string body = std::string(R"({"error":")") + why + "\"}";
    const std::string answer =
        std::string("HTTP/1.1 ") + status +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    (void)::send(client.Fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    Close(client);
  }

  // A screened connection, closed here: the library never had it.
  void Close(Client& client) {
    retired_.push_back({std::move(client.Readable), client.Fd});
    clients_.erase(client.Fd);
    RunSoon();
  }

  // A place in the library's hands for a request from `address`, made where it can be fairly:
  // with every place taken, the request whose body has taken longest to arrive, past Patience,
  // gives way; else the oldest of the address that holds the most, where it holds more than one
  // more than the newcomer's would. False when none can be had.
  bool Place(std::uint32_t address) {
    std::unordered_map<std::uint32_t, unsigned> held;
    unsigned placed = 0;
    unsigned all = 0;
    for (const auto& [_, client] : clients_) {
      if (client.Now == Client::State::Screened) continue;
      ++all;
      if (client.Leaving) continue;
      ++placed;
      ++held[client.Address()];
    }
    const unsigned newcomers = held[address];
    if (newcomers >= PlacesPerAddress || all >= Places + Leaving) return false;
    if (placed < Places) return true;
    const auto now = Clock::now();
    Client* gives = nullptr;
    for (auto& [_, client] : clients_) {
      if (client.Leaving || client.Now != Client::State::Arriving || now - client.Since < Patience)
        continue;
      if (gives == nullptr || client.Since < gives->Since) gives = &client;
    }
    if (gives == nullptr) {
      unsigned most = 0;
      for (auto& [_, client] : clients_) {
        if (client.Leaving || client.Now == Client::State::Screened) continue;
        const unsigned count = held[client.Address()];
        if (count > most || (count == most && client.Since < gives->Since)) {
          most = count;
          gives = &client;
        }
      }
      if (gives == nullptr || most <= newcomers + 1) return false;
    }
    Dismiss(*gives);
    return true;
  }

  // Told to go: one screened is closed, a stream ends at once; any other connection is shut, and
  // the library closes it when it next runs.
  void Dismiss(Client& client) {
    if (client.Now == Client::State::Screened) return Close(client);
    client.Leaving = true;
    if (client.Streaming != nullptr) {
      client.Streaming->Gone = true;
      Resume(*client.Streaming);
      RunSoon();
    } else {
      ::shutdown(client.Fd, SHUT_RDWR);
    }
  }

  void Resume(Stream& stream) {
    if (!std::exchange(stream.Suspended, false)) return;
    // Not destroyed here: this may be the watch's own call.
    if (stream.Hangup) retired_.push_back({std::move(stream.Hangup), -1});
    api_.MHD_resume_connection(stream.Connection);
  }

  // Run from the loop, never from within a callback of the library's that may have led here.
  void RunSoon() {
    if (std::exchange(runPosted_, true)) return;
    EventLoop::OfThisThread().Post([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.expired()) return;
      runPosted_ = false;
      Run();
    });
  }

  // Processes what is ready, closes what has taken too long, beats the streams' heart, then waits
  // for the earliest deadline: none while no connection is open, so that an idle server wakes for
  // nothing.
  void Run() {
    retired_.clear();
    api_.MHD_run(daemon_);
    const auto now = Clock::now();
    auto next = Clock::time_point::max();
    std::vector<int> late;
    for (auto& [fd, client] : clients_) {
      if (client.Leaving || !client.Waiting()) continue;
      if (now - client.Since >= RequestTime) {
        late.push_back(fd);
      } else {
        next = std::min(next, client.Since + RequestTime);
      }
    }
    for (const int fd : late)
      Dismiss(clients_.at(fd));
    if (!late.empty()) api_.MHD_run(daemon_);
    if (!streams_.empty()) {
      if (now >= heartbeat_) {
        for (Stream& stream : streams_) {
          if (stream.Sent == stream.Pending.size() && stream.Next.empty()) {
            stream.Pending = ":\n\n";
            stream.Sent = 0;
          }
          Resume(stream);
        }
        heartbeat_ = now + Heartbeat;
        RunSoon();
      }
      next = std::min(next, heartbeat_);
    }
    MHD_UNSIGNED_LONG_LONG wait = 0;
    if (api_.MHD_get_timeout(daemon_, &wait) == MHD_YES)
      next = std::min(next, now + std::chrono::milliseconds(wait));
    if (next == Clock::time_point::max()) {
      timer_.Stop();
    } else {
      timer_.Start(std::chrono::ceil<std::chrono::milliseconds>(next - now));
    }
  }

  Client* ClientOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        api_.MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<Client*>(info->socket_context) : nullptr;
  }

  static void Notified(void* self, MHD_Connection* connection, void** socketContext,
                       MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<MhdServer*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info =
          server.api_.MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      const auto client = server.clients_.find(info->connect_fd);
      *socketContext = client != server.clients_.end() ? &client->second : nullptr;
    } else if (*socketContext != nullptr) {
      server.clients_.erase(static_cast<Client*>(*socketContext)->Fd);
      *socketContext = nullptr;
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
    Client* client = server.ClientOf(connection);
    if (*uploadSize != 0) {
      arriving.Received += *uploadSize;
      if (arriving.Received <= MaxBody) arriving.Body.append(upload, *uploadSize);
      *uploadSize = 0;
      if (arriving.Received <= ReadPastLimit) return MHD_YES;
      // Answered before the rest is read, and the connection closes after: what is still on its
      // way may cut the answer short.
      if (client != nullptr) client->Now = Client::State::Answering;
      return server.Answer(connection, TooLarge());
    }
    if (arriving.Received > MaxBody) {
      if (client != nullptr) client->Now = Client::State::Answering;
      return server.Answer(connection, TooLarge());
    }
    if (client != nullptr) client->Now = Client::State::Answering;
    HttpRequest request{method, url, {}, 0, {}, arriving.Body, 0, {}};
    server.api_.MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHosts, &request.Hosts);
    const char* value = nullptr;
    std::size_t length = 0;
    if (server.api_.MHD_lookup_connection_value_n(connection, MHD_HEADER_KIND, "Host", 4, &value,
                                                  &length) == MHD_YES) {
      request.Host = std::string_view(value, length);
    }
    value = server.api_.MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Token");
    request.Token = value != nullptr ? value : "";
    if (client != nullptr) request.From = client->Address();
    value = server.api_.MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Cookie");
    request.Cookie = value != nullptr ? value : "";
    HttpResponse response = server.handler_(request);
    // The stream is answered by the handler like a GET of the page's data, which refuses what it
    // would refuse there; else it opens.
    if (request.Method == "GET" && request.Path == server.streamPath_ && response.Status == 200)
      return server.OpenStream(connection, client);
    return server.Answer(connection, response);
  }

  MHD_Result Answer(MHD_Connection* connection, const HttpResponse& response) {
    MHD_Response* answer = api_.MHD_create_response_from_buffer(
        response.Body.size(), const_cast<char*>(response.Body.data()), MHD_RESPMEM_MUST_COPY);
    api_.MHD_add_response_header(answer, "Content-Type", response.ContentType.c_str());
    if (!response.SetCookie.empty())
      api_.MHD_add_response_header(answer, "Set-Cookie", response.SetCookie.c_str());
    // One request a connection: each is screened before the library reads it.
    api_.MHD_add_response_header(answer, "Connection", "close");
    SecureHeaders(api_, answer);
    const MHD_Result queued =
        api_.MHD_queue_response(connection, static_cast<unsigned>(response.Status), answer);
    api_.MHD_destroy_response(answer);
    return queued;
  }

  MHD_Result OpenStream(MHD_Connection* connection, Client* client) {
    const MHD_ConnectionInfo* info =
        api_.MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (streams_.empty()) heartbeat_ = Clock::now() + Heartbeat;
    Stream& stream = streams_.emplace_back(
        Stream{this, connection, info->connect_fd, {}, {}, 0, false, false, nullptr});
    if (client != nullptr) {
      client->Now = Client::State::Streaming;
      client->Streaming = &stream;
    }
    if (FirstEvent) stream.Pending = "data: " + FirstEvent() + "\n\n";
    MHD_Response* answer = api_.MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 4096, &MhdServer::Read, &stream, &MhdServer::Closed);
    api_.MHD_add_response_header(answer, "Content-Type", "text/event-stream");
    SecureHeaders(api_, answer);
    const MHD_Result queued = api_.MHD_queue_response(connection, MHD_HTTP_OK, answer);
    api_.MHD_destroy_response(answer);
    return queued;
  }

  // What a stream sends next; with nothing new, it rests until Publish, the heartbeat or its
  // browser's closing it.
  static ssize_t Read(void* cls, std::uint64_t /*position*/, char* buffer, std::size_t max) {
    auto& stream = *static_cast<Stream*>(cls);
    MhdServer& server = *stream.Server;
    if (server.stopping_) return MHD_CONTENT_READER_END_OF_STREAM;
    if (stream.Gone) return MHD_CONTENT_READER_END_WITH_ERROR;
    if (stream.Sent == stream.Pending.size() && !stream.Next.empty()) {
      stream.Pending = std::exchange(stream.Next, {});
      stream.Sent = 0;
    }
    if (stream.Sent == stream.Pending.size()) {
      stream.Pending.clear();
      stream.Sent = 0;
      stream.Suspended = true;
      server.api_.MHD_suspend_connection(stream.Connection);
      // A browser sends nothing on its stream: anything readable is its close (or a client that
      // does not speak the protocol), and the stream ends.
      stream.Hangup = EventLoop::OfThisThread().WatchReadable(stream.Fd, [&stream] {
        stream.Gone = true;
        stream.Server->Resume(stream);
        stream.Server->RunSoon();
      });
      return 0;
    }
    const std::size_t count = std::min(max, stream.Pending.size() - stream.Sent);
    std::memcpy(buffer, stream.Pending.data() + stream.Sent, count);
    stream.Sent += count;
    return static_cast<ssize_t>(count);
  }

  static void Closed(void* cls) {
    auto* stream = static_cast<Stream*>(cls);
    MhdServer& server = *stream->Server;
    for (auto& [_, client] : server.clients_) {
      if (client.Streaming == stream) client.Streaming = nullptr;
    }
    server.streams_.remove_if([stream](const Stream& s) { return &s == stream; });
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
  int listen_ = -1;
  int reserve_ = -1;
  unsigned screenedLimit_ = ScreenedMost;
  std::unique_ptr<TlsFront> front_;  // where the page is served over HTTPS
  std::unique_ptr<EventLoop::Watch> watch_;
  std::unique_ptr<EventLoop::Watch> listening_;
  // Watches done with, destroyed at the next run rather than from what may be their own call; the
  // descriptor of one closed here stays open until then, so that no newcomer takes its number
  // while its watch is still there.
  struct Retired {
    std::unique_ptr<EventLoop::Watch> Watch;
    int Fd = -1;
    Retired(std::unique_ptr<EventLoop::Watch> watch, int fd) : Watch(std::move(watch)), Fd(fd) {}
    Retired(Retired&& other) noexcept
        : Watch(std::move(other.Watch)), Fd(std::exchange(other.Fd, -1)) {}
    Retired& operator=(Retired&&) = delete;
    ~Retired() {
      Watch.reset();
      if (Fd >= 0) ::close(Fd);
    }
  };
  std::vector<Retired> retired_;
  Timer timer_;
  std::unordered_map<int, Client> clients_;  // by descriptor; a client's place stays put
  std::list<Stream> streams_;                // a stream's place stays put while it is open
  Clock::time_point heartbeat_;
  bool runPosted_ = false;
  bool stopping_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // gone with the server
};

}  // namespace

std::unique_ptr<HttpServer> HttpServer::Listen(std::uint32_t address, std::uint16_t port,
                                               Handler handler, std::string streamPath,
                                               std::string& error, const TlsCredentials* tls) {
  auto server = std::make_unique<MhdServer>(std::move(handler), std::move(streamPath));
  if (!server->Start(address, port, error, tls)) return nullptr;
  return server;
}

}  // namespace net
