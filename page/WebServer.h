#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "node/Node.h"
#include "state/StateFolder.h"

// The page's server beside the node, its token in `state`: it watches the node while it lives.
class PageServer {
 public:
  virtual ~PageServer() = default;
};

// Where and how the page is served.
struct PageOptions {
  std::uint32_t Address = 0;  // host order
  std::uint16_t Port = 0;
  std::vector<std::string> Names;  // names it answers to beside the computer's own, lower case
  bool LookOnly = false;           // changes only from this computer
  bool Private = false;            // looking too needs a paired browser or the token
  // Over HTTPS only: with the certificate and key at these paths, or, both empty, with the state
  // folder's own, made there at the first start.
  bool Https = false;
  std::string CertificatePath;
  std::string KeyPath;
};

// Serves the page; null, with a line of the node's, when it cannot.
std::unique_ptr<PageServer> ServePage(Node& node, StateFolder& state, const PageOptions& options);
