#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace testing_support {

using Datagram = std::vector<std::uint8_t>;

// An E1.31 data packet, byte by byte as ANSI E1.31-2018 tables 4-1 to 4-3 lay it out: a sender of
// the tests' own, independent of the program's parser.
struct E131Frame {
  std::array<std::uint8_t, 16> cid{0x5a, 0x1e, 0x00, 0x01};
  std::uint8_t priority = 100;
  std::uint8_t sequence = 0;
  std::uint8_t options = 0;
  std::uint16_t universe = 1;
  std::uint8_t startCode = 0;
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(512, 0);

  Datagram Bytes() const;
};

// ArtDmx as Art-Net 4 lays it out.
struct ArtDmxFrame {
  std::uint8_t sequence = 0;
  std::uint16_t portAddress = 0;
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(512, 0);

  Datagram Bytes() const;
};

Datagram ArtPollBytes();

}  // namespace testing_support
