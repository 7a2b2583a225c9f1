/*
 * Turns a raw datagram into an E131Packet or an E131Discovery, or into nothing at the first field
 * out of place. Both parsers check the size first, which keeps every later read at a fixed offset
 * inside the datagram, then go through the layers from the outermost inwards. No state is kept
 * between calls. The Cid is copied, but SourceName, Slots and Universes point into the datagram,
 * so its buffer must outlive the result's use.
 */
#include "protocol/E131Packet.h"

#include <algorithm>
#include <cstring>

namespace net {
namespace {

// Offsets and values of ANSI E1.31-2018, tables 4-1 (root layer), 4-2 (framing layer) and 4-3
// (DMP layer).
constexpr std::size_t PreambleSize = 0;      // 0x0010
constexpr std::size_t PostambleSize = 2;     // 0x0000
constexpr std::size_t PacketIdentifier = 4;  // "ASC-E1.17\0\0\0"
constexpr std::size_t RootFlagsLength = 16;
constexpr std::size_t RootVector = 18;  // VECTOR_ROOT_E131_DATA
constexpr std::size_t Cid = 22;
constexpr std::size_t FramingFlagsLength = 38;
constexpr std::size_t FramingVector = 40;  // VECTOR_E131_DATA_PACKET
constexpr std::size_t SourceName = 44;     // UTF-8, up to 64 bytes, null-terminated
constexpr std::size_t SourceNameSize = 64;
constexpr std::size_t Priority = 108;
constexpr std::size_t Sequence = 111;
constexpr std::size_t Options = 112;
constexpr std::size_t Universe = 113;
constexpr std::size_t DmpFlagsLength = 115;
constexpr std::size_t DmpVector = 117;         // VECTOR_DMP_SET_PROPERTY
constexpr std::size_t AddressDataType = 118;   // 0xa1
constexpr std::size_t FirstAddress = 119;      // 0x0000
constexpr std::size_t AddressIncrement = 121;  // 0x0001
constexpr std::size_t PropertyCount = 123;     // 1..513, START code included
constexpr std::size_t StartCode = 125;
constexpr std::size_t Data = 126;

// Table 4-3, universe discovery: the framing layer, then the universe discovery layer.
constexpr std::size_t DiscoveryFlagsLength = 112;
constexpr std::size_t DiscoveryVector = 114;  // VECTOR_UNIVERSE_DISCOVERY_UNIVERSE_LIST
constexpr std::size_t DiscoveryPage = 118;
constexpr std::size_t DiscoveryLastPage = 119;
constexpr std::size_t DiscoveryList = 120;
constexpr std::uint32_t VectorRootE131Extended = 0x00000008;
// The same value as VectorE131DataPacket: the framing vector alone does not tell the two kinds of
// packet apart, the root vector does.
constexpr std::uint32_t VectorE131ExtendedDiscovery = 0x00000002;
constexpr std::uint32_t VectorUniverseDiscoveryUniverseList = 0x00000001;

constexpr std::uint8_t AcnIdentifier[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr std::uint32_t VectorRootE131Data = 0x00000004;
constexpr std::uint32_t VectorE131DataPacket = 0x00000002;
constexpr std::uint8_t VectorDmpSetProperty = 0x02;
constexpr std::uint8_t OptionPreviewData = 0x80;
constexpr std::uint8_t OptionStreamTerminated = 0x40;

// Big-endian, with no bounds check: the caller ensures that at + 1 is inside. Bytes 0x02 0x01 give
// 513.
std::uint16_t U16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] << 8 | d[at + 1]);
}

// The bytes are widened before shifting: as a plain int, one of 0x80 or more shifted by 24 would
// reach the sign bit.
std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
         static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
}

// A PDU's flags are 0x7 and its 12-bit length runs from its own first byte to the datagram's end.
bool PduSpansRest(std::span<const std::uint8_t> d, std::size_t at) {
  // With 512 slots the datagram is 638 bytes: the root layer at 16 must hold 0x726E (622 left),
  // the DMP layer at 115 0x720B (523 left).
  const std::uint16_t flagsLength = U16(d, at);
  return (flagsLength >> 12) == 0x7 && (flagsLength & 0x0FFF) == d.size() - at;
}

}  // namespace

std::optional<E131Packet> ParseE131(std::span<const std::uint8_t> d) {
  // From 126 bytes, a START code without slots, to 638.
  if (d.size() < Data || d.size() > Data + 512) return std::nullopt;
  // The comparison includes the identifier's three trailing zeros, up to where the root layer
  // starts at 16.
  if (U16(d, PreambleSize) != 0x0010 || U16(d, PostambleSize) != 0x0000 ||
      std::memcmp(d.data() + PacketIdentifier, AcnIdentifier, sizeof AcnIdentifier) != 0) {
    return std::nullopt;
  }
  if (!PduSpansRest(d, RootFlagsLength) || U32(d, RootVector) != VectorRootE131Data) {
    return std::nullopt;
  }
  if (!PduSpansRest(d, FramingFlagsLength) || U32(d, FramingVector) != VectorE131DataPacket) {
    return std::nullopt;
  }
  if (!PduSpansRest(d, DmpFlagsLength) || d[DmpVector] != VectorDmpSetProperty ||
      d[AddressDataType] != 0xA1 || U16(d, FirstAddress) != 0x0000 ||
      U16(d, AddressIncrement) != 0x0001) {
    return std::nullopt;
  }
  const std::uint16_t count = U16(d, PropertyCount);
  // The count includes the START code, so 513 needs 125 + 513 = 638 bytes; being at least 1, it
  // keeps count - 1u below from wrapping.
  if (count < 1 || count > 513 || d.size() != StartCode + count) return std::nullopt;
  if (d[StartCode] != StartCodeLevels && d[StartCode] != StartCodePriorities) return std::nullopt;

  E131Packet packet;
  std::copy_n(d.begin() + Cid, packet.Cid.size(), packet.Cid.begin());
  const auto* name = reinterpret_cast<const char*>(d.data() + SourceName);
  // A name that fills all 64 bytes has no null; the bound stops it short of the priority at 108.
  packet.SourceName = std::string_view(name, strnlen(name, SourceNameSize));
  packet.Priority = d[Priority];
  packet.Sequence = d[Sequence];
  // Both flags are only passed on: a preview or terminated packet still returns its slots.
  packet.PreviewData = (d[Options] & OptionPreviewData) != 0;
  packet.StreamTerminated = (d[Options] & OptionStreamTerminated) != 0;
  packet.Universe = U16(d, Universe);
  if (packet.Priority > 200 || packet.Universe < E131MinUniverse ||
      packet.Universe > E131MaxUniverse) {
    return std::nullopt;
  }
  packet.StartCode = d[StartCode];
  packet.Slots = d.subspan(Data, count - 1u);
  // Only priorities are limited; levels use the whole byte. One slot past the limit drops the
  // whole packet.
  if (packet.StartCode == StartCodePriorities &&
      std::any_of(packet.Slots.begin(), packet.Slots.end(),
                  [](std::uint8_t p) { return p > E131MaxPriority; })) {
    return std::nullopt;
  }
  return packet;
}

std::optional<E131Discovery> ParseE131Discovery(std::span<const std::uint8_t> d) {
  // An even remainder keeps the two-byte reads of the list inside; an empty list passes.
  if (d.size() < DiscoveryList || d.size() > DiscoveryList + 2 * 512 ||
      (d.size() - DiscoveryList) % 2 != 0)
    return std::nullopt;
  if (U16(d, PreambleSize) != 0x0010 || U16(d, PostambleSize) != 0x0000 ||
      std::memcmp(d.data() + PacketIdentifier, AcnIdentifier, sizeof AcnIdentifier) != 0) {
    return std::nullopt;
  }
  if (!PduSpansRest(d, RootFlagsLength) || U32(d, RootVector) != VectorRootE131Extended ||
      !PduSpansRest(d, FramingFlagsLength) ||
      U32(d, FramingVector) != VectorE131ExtendedDiscovery ||
      !PduSpansRest(d, DiscoveryFlagsLength) ||
      U32(d, DiscoveryVector) != VectorUniverseDiscoveryUniverseList) {
    return std::nullopt;
  }
  E131Discovery packet;
  std::copy_n(d.begin() + Cid, packet.Cid.size(), packet.Cid.begin());
  const auto* name = reinterpret_cast<const char*>(d.data() + SourceName);
  packet.SourceName = std::string_view(name, strnlen(name, SourceNameSize));
  packet.Page = d[DiscoveryPage];
  packet.LastPage = d[DiscoveryLastPage];
  // Equal is allowed: a single page is 0 of 0.
  if (packet.Page > packet.LastPage) return std::nullopt;
  packet.Universes = d.subspan(DiscoveryList);
  // Ascending, each a universe that data can have.
  for (std::size_t i = 0; i < packet.Universes.size(); i += 2) {
    const std::uint16_t u = U16(packet.Universes, i);
    if (u < E131MinUniverse || u > E131MaxUniverse) return std::nullopt;
    // Equal neighbours fail too: 1, 5, 5 is dropped at i = 4. Testing i > 0 first keeps i - 2 from
    // wrapping.
    if (i > 0 && U16(packet.Universes, i - 2) >= u) return std::nullopt;
  }
  return packet;
}

}  // namespace net
