#pragma once

#include <cstdint>
#include <string_view>

namespace net {

// The protocols that carry levels to the node.
enum class Protocol : std::uint8_t { Sacn, ArtNet };

constexpr std::string_view ProtocolName(Protocol protocol) {
  return protocol == Protocol::Sacn ? "sACN" : "Art-Net";
}

}  // namespace net
