#pragma once

#include <string>

#include "app/CommandLine.h"
#include "app/Node.h"

// The page's server beside the node, as the options ask for it (--http), its token and kept
// patches in `stateDirectory` (StateDirectory()): none without.
NodeCompanion WebServer(const CommandLine& options, const std::string& stateDirectory);
