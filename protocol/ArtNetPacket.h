#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace net {

inline constexpr std::uint16_t ArtNetPort = 6454;
inline constexpr int ArtNetMaxPortAddress = 32767;

// OpDmx: the levels of one universe (Art-Net 4, "ArtDmx").
struct ArtDmx {
  std::uint8_t Sequence = 0;  // 0: the sender does not sequence
  std::uint16_t PortAddress = 0;
  std::span<const std::uint8_t> Slots;  // 2..512, an even count, inside the datagram
};

// OpPoll: a controller asks which nodes are there.
struct ArtPoll {};

// OpPollReply: a node or controller says who it is; only its name is read.
struct ArtPollReplyName {
  std::string_view ShortName;  // up to 17 bytes, inside the datagram: not checked as text
};

using ArtNetPacket = std::variant<ArtDmx, ArtPoll, ArtPollReplyName>;

// ArtDmx, ArtPoll or ArtPollReply, or nothing: another OpCode, or any field out of place.
std::optional<ArtNetPacket> ParseArtNet(std::span<const std::uint8_t> datagram);

inline constexpr std::size_t ArtPollReplySize = 239;

inline constexpr std::size_t ArtPollReplyPorts = 4;

// What a node's ArtPollReply says of it beyond its ports (Art-Net 4): whether a browser configures
// it (Status2 bit 0), what its outputs do once the network is lost (Status3 bits 7-6, the
// failsafe state), which of its outputs merge two sources now (GoodOutputA bit 3), and which merge
// latest-takes-precedence (GoodOutputA bit 1).
struct ArtPollReplyStatus {
  enum class Failsafe : std::uint8_t { Hold = 0, Zero = 1, Full = 2, Scene = 3 };
  bool Browser = false;
  Failsafe Loss = Failsafe::Hold;
  std::array<bool, 4> Merging{};
  std::array<bool, 4> Latest{};
};

// One of the node's answers to ArtPoll, at `ip`: its DMX512 output ports on `portAddresses`, one to
// four that share their Net and Sub-Net, as the `bindIndex`th answer (1 for the first).
std::array<std::uint8_t, ArtPollReplySize> ArtPollReply(
    std::array<std::uint8_t, 4> ip, std::span<const std::uint16_t> portAddresses,
    std::uint8_t bindIndex, std::string_view shortName, std::string_view longName,
    const ArtPollReplyStatus& status = {});

}  // namespace net
