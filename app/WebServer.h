#pragma once

#include <string>

#include "app/CommandLine.h"
#include "app/Node.h"
#include "app/StateFolder.h"

// The page's server beside the node, as the options ask for it (--http), its token and kept
// patches in `state`, which outlives it: none without.
NodeCompanion WebServer(const CommandLine& options, StateFolder& state);
