#pragma once

#include <cstdint>
#include <memory>

#include "node/Node.h"
#include "state/StateFolder.h"

// The page's server beside the node, its token in `state`: it watches the node while it lives.
class PageServer {
 public:
  virtual ~PageServer() = default;
};

// Serves the page at `address`:`port` (host order); null, with a line of the node's, when it
// cannot.
std::unique_ptr<PageServer> ServePage(Node& node, StateFolder& state, std::uint32_t address,
                                      std::uint16_t port);
