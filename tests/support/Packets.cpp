/*
 * Builds network packets by appending fields in wire order to a growing byte vector, so the order
 * of the calls is the layout. Multi-byte numbers go out high byte first, except where a packet
 * pushes its bytes singly.
 */
#include "tests/support/Packets.h"

#include <string_view>

namespace testing_support {
namespace {

void Put16(Datagram& d, unsigned value) {
  d.push_back(static_cast<std::uint8_t>(value >> 8));
  d.push_back(static_cast<std::uint8_t>(value));
}

void Put32(Datagram& d, unsigned value) {
  Put16(d, value >> 16);
  Put16(d, value & 0xFFFF);
}

// Writes exactly size bytes: longer text is cut, shorter text is padded with zeros.
void PutText(Datagram& d, std::string_view text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    d.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

}  // namespace

Datagram E131Frame::Bytes() const {
  // 126 is everything before the data, start code included.
  const std::size_t total = 126 + data.size();
  Datagram d;
  Put16(d, 0x0010);  // preamble size
  Put16(d, 0x0000);  // post-amble size
  PutText(d, std::string_view("ASC-E1.17\0\0\0", 12), 12);
  // Each layer's length counts from its own length field to the packet's end, so the bytes before
  // that field (16, 38, 115) are subtracted. With 512 data bytes total is 638, and the three
  // fields become 726E, 7258 and 720B.
  Put16(d, 0x7000 | static_cast<unsigned>(total - 16));  // root layer
  Put32(d, 0x00000004);
  d.insert(d.end(), cid.begin(), cid.end());
  Put16(d, 0x7000 | static_cast<unsigned>(total - 38));  // framing layer
  Put32(d, 0x00000002);
  PutText(d, "test sender", 64);
  d.push_back(priority);
  Put16(d, 0);  // synchronization address
  d.push_back(sequence);
  d.push_back(options);
  Put16(d, universe);
  Put16(d, 0x7000 | static_cast<unsigned>(total - 115));  // DMP layer
  d.push_back(0x02);
  d.push_back(0xA1);
  Put16(d, 0x0000);
  Put16(d, 0x0001);
  // The start code counts as a value too: 512 data bytes give 513.
  Put16(d, static_cast<unsigned>(data.size() + 1));
  d.push_back(startCode);
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

Datagram ArtDmxFrame::Bytes() const {
  Datagram d;
  PutText(d, std::string_view("Art-Net\0", 8), 8);
  d.push_back(0x00);  // OpDmx, low byte first
  d.push_back(0x50);
  Put16(d, 14);
  d.push_back(sequence);
  d.push_back(0);  // physical
  // The port address goes low byte first, unlike the length after it: 0x0123 is sent as 23 01.
  d.push_back(static_cast<std::uint8_t>(portAddress & 0xFF));
  d.push_back(static_cast<std::uint8_t>(portAddress >> 8));
  Put16(d, static_cast<unsigned>(data.size()));
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

Datagram ArtPollBytes() {
  Datagram d;
  PutText(d, std::string_view("Art-Net\0", 8), 8);
  d.push_back(0x00);  // OpPoll
  d.push_back(0x20);
  Put16(d, 14);
  d.push_back(0);  // flags
  d.push_back(0);  // diagnostics priority
  return d;
}

}  // namespace testing_support
