/*
 * Reads Art-Net datagrams and builds the reply to a poll, both by the fixed byte offsets below.
 * ParseArtNet checks ID, OpCode and size before it reads a field, and answers nullopt for whatever
 * it does not take. What it returns may point into the datagram (the slots, the name), so the
 * buffer must outlive the packet. ArtPollReply fills a zeroed array, so bytes it does not set go
 * out as 0.
 */
#include "protocol/ArtNetPacket.h"

#include <algorithm>
#include <cstring>

namespace net {
namespace {

// Art-Net 4: every packet starts with the ID and a little-endian OpCode; ArtDmx and ArtPoll then
// carry the protocol version, high byte first.
constexpr std::uint8_t Id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::uint16_t OpPoll = 0x2000;
constexpr std::uint16_t OpPollReply = 0x2100;
constexpr std::uint16_t OpDmx = 0x5000;
constexpr std::uint16_t MinProtVer = 14;

// ArtDmx
constexpr std::size_t Sequence = 12;
constexpr std::size_t SubUni = 14;
constexpr std::size_t Net = 15;
constexpr std::size_t Length = 16;  // big-endian
constexpr std::size_t Data = 18;
constexpr std::size_t ArtPollSize = 14;

// ArtPollReply
constexpr std::size_t ReplyIp = 10;
constexpr std::size_t ReplyPort = 14;  // little-endian
constexpr std::size_t ReplyNetSwitch = 18;
constexpr std::size_t ReplySubSwitch = 19;
constexpr std::size_t ReplyOem = 20;
constexpr std::size_t ReplyStatus1 = 23;
constexpr std::size_t ReplyShortName = 26;    // 18 bytes, zero-terminated
constexpr std::size_t ReplyLongName = 44;     // 64 bytes, zero-terminated
constexpr std::size_t ReplyNodeReport = 108;  // 64 bytes
constexpr std::size_t ReplyNumPorts = 172;    // big-endian
constexpr std::size_t ReplyPortTypes = 174;
constexpr std::size_t ReplyGoodOutputA = 182;
constexpr std::size_t ReplySwOut = 190;
constexpr std::size_t ReplyStyle = 200;
constexpr std::size_t ReplyBindIp = 207;
constexpr std::size_t ReplyBindIndex = 211;
constexpr std::size_t ReplyStatus2 = 212;
constexpr std::size_t ReplyStatus3 = 217;

constexpr std::uint8_t PortTypeOutputDmx512 = 0x80;
constexpr std::uint8_t GoodOutputSacnOff = 0x00;
constexpr std::uint8_t StyleNode = 0x00;
constexpr std::uint8_t Status2PortAddress15Bit = 0x08;
constexpr std::uint8_t Status2Browser = 0x01;
constexpr std::uint8_t GoodOutputMerging = 0x08;
constexpr std::uint8_t GoodOutputLtp = 0x02;
constexpr std::uint8_t Status3ProgrammableFailsafe = 0x20;
constexpr std::uint16_t OemUnknown = 0x00FF;

void PutString(std::span<std::uint8_t> field, std::string_view text) {
  // The last byte stays 0: the field is always terminated.
  const std::size_t n = std::min(text.size(), field.size() - 1);
  std::copy_n(text.begin(), n, field.begin());
}

}  // namespace

std::optional<ArtNetPacket> ParseArtNet(std::span<const std::uint8_t> d) {
  // Twelve bytes cover the ID, the OpCode and the version, the fields read before the size is
  // checked for each kind of packet.
  if (d.size() < 12 || std::memcmp(d.data(), Id, sizeof Id) != 0) return std::nullopt;
  const auto opCode = static_cast<std::uint16_t>(d[8] | d[9] << 8);
  // ArtPollReply has no protocol version: its IP address stands there.
  if (opCode == OpPollReply) {
    // Only the part up to the end of the short name is needed, so a shorter reply that stops there
    // is still read.
    if (d.size() < ReplyLongName) return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(d.data() + ReplyShortName);
    // Bounded at 17 bytes, so a name without its terminator does not run on into the long name.
    return ArtPollReplyName{
        std::string_view(name, strnlen(name, ReplyLongName - ReplyShortName - 1))};
  }
  // High byte first, the other way round from the OpCode.
  const auto protVer = static_cast<std::uint16_t>(d[10] << 8 | d[11]);
  if (protVer < MinProtVer) return std::nullopt;

  if (opCode == OpPoll) {
    if (d.size() < ArtPollSize) return std::nullopt;
    return ArtPoll{};
  }
  // The whole header must be there before Net and Length are read.
  if (opCode != OpDmx || d.size() < Data) return std::nullopt;
  // Net carries bits 14..8 of the Port-Address; its top bit is not part of it.
  if ((d[Net] & 0x80) != 0) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(d[Length] << 8 | d[Length + 1]);
  // Length bytes 02 00 mean 512 slots and need a datagram of at least 530 bytes; bytes beyond the
  // stated length are ignored.
  if (length < 2 || length > 512 || length % 2 != 0 || d.size() < Data + length) {
    return std::nullopt;
  }
  // Net 0x01 and SubUni 0x23 give Port-Address 0x0123.
  return ArtDmx{.Sequence = d[Sequence],
                .PortAddress = static_cast<std::uint16_t>(d[Net] << 8 | d[SubUni]),
                .Slots = d.subspan(Data, length)};
}

std::array<std::uint8_t, ArtPollReplySize> ArtPollReply(
    std::array<std::uint8_t, 4> ip, std::span<const std::uint16_t> portAddresses,
    std::uint8_t bindIndex, std::string_view shortName, std::string_view longName,
    const ArtPollReplyStatus& status) {
  // Addresses beyond what one reply holds are left out; the caller needs a further reply for them.
  const std::size_t ports = std::min(portAddresses.size(), ArtPollReplyPorts);
  const std::uint16_t portAddress = ports > 0 ? portAddresses[0] : 0;
  std::array<std::uint8_t, ArtPollReplySize> r{};
  std::copy_n(Id, sizeof Id, r.begin());
  r[8] = OpPollReply & 0xFF;
  r[9] = OpPollReply >> 8;
  std::copy(ip.begin(), ip.end(), r.begin() + ReplyIp);
  r[ReplyPort] = ArtNetPort & 0xFF;
  r[ReplyPort + 1] = ArtNetPort >> 8;
  // Net and sub-net are sent once, from the first address, and only the low four bits go out for
  // each port: 0x0123 becomes 1, 2 and 3. The addresses given must therefore agree in all but
  // those four bits.
  r[ReplyNetSwitch] = static_cast<std::uint8_t>(portAddress >> 8 & 0x7F);
  r[ReplySubSwitch] = static_cast<std::uint8_t>(portAddress >> 4 & 0x0F);
  r[ReplyOem] = OemUnknown >> 8;
  r[ReplyOem + 1] = OemUnknown & 0xFF;
  r[ReplyStatus1] = 0x00;
  PutString(std::span(r).subspan(ReplyShortName, 18), shortName);
  PutString(std::span(r).subspan(ReplyLongName, 64), longName);
  PutString(std::span(r).subspan(ReplyNodeReport, 64), "#0001 [0000] Power On Tests successful");
  // The count fits the low byte; the high one stays 0.
  r[ReplyNumPorts + 1] = static_cast<std::uint8_t>(ports);
  for (std::size_t i = 0; i < ports; ++i) {
    r[ReplyPortTypes + i] = PortTypeOutputDmx512;
    r[ReplyGoodOutputA + i] = GoodOutputSacnOff | (status.Merging[i] ? GoodOutputMerging : 0) |
                              (status.Latest[i] ? GoodOutputLtp : 0);
    r[ReplySwOut + i] = static_cast<std::uint8_t>(portAddresses[i] & 0x0F);
  }
  r[ReplyStyle] = StyleNode;
  std::copy(ip.begin(), ip.end(), r.begin() + ReplyBindIp);
  r[ReplyBindIndex] = bindIndex;
  r[ReplyStatus2] = Status2PortAddress15Bit | (status.Browser ? Status2Browser : 0);
  // The loss behaviour goes into the top two bits: a value of 2 gives 0x80, and 0xA0 with the
  // failsafe flag. Its numeric values are thus part of what is sent and must not be reordered.
  r[ReplyStatus3] = static_cast<std::uint8_t>(static_cast<unsigned>(status.Loss) << 6) |
                    Status3ProgrammableFailsafe;
  return r;
}

}  // namespace net
