#include <variant>

#include "app/CommandLine.h"
#include "app/linux/Headless.h"

// The node alone, for servers and small computers with no screen: as `usb-transmitter --headless`,
// with no graphical library to install or load.
int main(int argc, char** argv) {
  const auto parsed = ParseCommandLine(argc, argv, true);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  return RunHeadless(std::get<CommandLine>(parsed));
}
