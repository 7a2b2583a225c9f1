#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string_view>

// The service manager's notification socket (sd_notify(3)): "READY=1", "STATUS=…". Does nothing
// where NOTIFY_SOCKET is not set, as when the program is not run by systemd as Type=notify.
class SystemdNotify {
 public:
  SystemdNotify();
  ~SystemdNotify();
  SystemdNotify(const SystemdNotify&) = delete;
  SystemdNotify& operator=(const SystemdNotify&) = delete;

  // One datagram of newline-separated assignments.
  void Send(std::string_view assignments);

 private:
  int fd_ = -1;
  sockaddr_un address_{};
  socklen_t length_ = 0;
};
