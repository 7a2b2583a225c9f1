#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace net {

inline constexpr std::uint16_t E131Port = 5568;
inline constexpr int E131MinUniverse = 1;
inline constexpr int E131MaxUniverse = 63999;
inline constexpr int E131MaxPriority = 200;

inline constexpr std::uint8_t StartCodeLevels = 0x00;
// ETC's per-address priority (E1.31-1 in standardisation): a priority for each slot, 0..200.
inline constexpr std::uint8_t StartCodePriorities = 0xDD;

// What an E1.31 data packet carries once every layer has been checked (ANSI E1.31-2018, clause 4
// and tables 4-1 to 4-3): the source, its stream's state, and the DMX512-A slots after the START
// code: levels (0x00) or per-address priorities (0xDD).
struct E131Packet {
  std::array<std::uint8_t, 16> Cid{};
  std::string_view SourceName;  // as the sender wrote it, inside the datagram: not checked as text
  std::uint8_t Priority = 0;
  std::uint8_t Sequence = 0;
  bool PreviewData = false;
  bool StreamTerminated = false;
  std::uint16_t Universe = 0;
  std::uint8_t StartCode = StartCodeLevels;
  std::span<const std::uint8_t> Slots;  // 0..512 data slots, inside the datagram
};

// The packet, or nothing when any field is out of place: the datagram is dropped. Packets of other
// root vectors (synchronization, discovery), START codes other than 0x00 and 0xDD, and a priority
// past 200 in a 0xDD packet (201..255 are the receiver's own) are dropped too.
std::optional<E131Packet> ParseE131(std::span<const std::uint8_t> datagram);

// E1.31 universe discovery (clause 8, table 4-3's extended root vector): a source lists the
// universes it sends, a page of up to 512 at a time, every 10 s, to universe 64214's group.
inline constexpr int E131DiscoveryUniverse = 64214;
struct E131Discovery {
  std::array<std::uint8_t, 16> Cid{};
  std::string_view SourceName;
  std::uint8_t Page = 0;
  std::uint8_t LastPage = 0;
  std::span<const std::uint8_t> Universes;  // two bytes each, big-endian, in ascending order
};
// The discovery packet, or nothing when any field is out of place (or it is not one).
std::optional<E131Discovery> ParseE131Discovery(std::span<const std::uint8_t> datagram);

// The multicast group of a universe, 239.255.{hi}.{lo}, in host order (clause 9.3.1).
constexpr std::uint32_t E131Group(int universe) {
  return 0xEFFF0000u | static_cast<std::uint32_t>(universe & 0xFFFF);
}

}  // namespace net
