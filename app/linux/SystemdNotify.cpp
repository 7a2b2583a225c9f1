#include "app/linux/SystemdNotify.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

SystemdNotify::SystemdNotify() {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr) return;
  const std::size_t size = std::strlen(path);
  // A path, or an abstract name behind "@" (sd_notify(3)); nothing else is a socket of ours.
  if ((path[0] != '/' && path[0] != '@') || size < 2 || size > sizeof address_.sun_path) return;
  address_.sun_family = AF_UNIX;
  std::memcpy(address_.sun_path, path, size);
  if (path[0] == '@') address_.sun_path[0] = '\0';
  length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size);
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

SystemdNotify::~SystemdNotify() {
  if (fd_ >= 0) ::close(fd_);
}

void SystemdNotify::Send(std::string_view assignments) {
  if (fd_ < 0) return;
  // A manager that is gone loses the status; the node goes on.
  ::sendto(fd_, assignments.data(), assignments.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&address_), length_);
}
