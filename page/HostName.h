#pragma once

#include <optional>
#include <string>
#include <string_view>

// The Host header's name without its port, in lower case: "[::1]:8512" is "::1", "Node.local:80"
// "node.local", "localhost." "localhost", "[::ffff:127.0.0.1]" "127.0.0.1". None where the header
// holds what a host name cannot (RFC 3986, section 3.2.2).
std::optional<std::string> HostName(std::string_view host);
