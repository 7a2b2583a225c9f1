#include <variant>

#include "app/CommandLine.h"
#include "app/linux/Headless.h"
#include "app/linux/SystemdNotify.h"

// The node alone, for servers and small computers with no screen: as `usb-transmitter --headless`,
// with no graphical library to install or load.
int main(int argc, char** argv) {
  const auto parsed = ParseCommandLine(argc, argv, true);
  if (const int* status = std::get_if<int>(&parsed)) {
    // Under systemd, the service's status says where the options go: a usage error is not
    // retried (RestartPreventExitStatus=2), so it stays what the administrator sees.
    if (*status == 2) {
      SystemdNotify().Send(
          "STATUS=stopped: the options are wrong or missing; set OPTIONS in "
          "/etc/default/usb-transmitter, as OPTIONS=\"--http 127.0.0.1:8512 --patch "
          "1-1.2=sacn:1\" (man usb-transmitter-node)");
    }
    return *status;
  }
  return RunHeadless(std::get<CommandLine>(parsed));
}
