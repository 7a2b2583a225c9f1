#pragma once

#include <string>

#include "app/CommandLine.h"
#include "app/Node.h"

// Where the node keeps its token and its patches: systemd's StateDirectory= for the service
// ($STATE_DIRECTORY), else $XDG_STATE_HOME/usb-transmitter or ~/.local/state/usb-transmitter.
std::string StateDirectory();

// The page's server beside the node, as the options ask for it (--http): none without.
NodeCompanion WebServer(const CommandLine& options, const std::string& stateDirectory);
