#pragma once

#include "app/CommandLine.h"

// The node without a window, on its own event loop until SIGTERM or SIGINT, or the listing of
// transmitters (--list-devices). Returns the exit status. It uses no graphical library.
int RunHeadless(const CommandLine& options);
