/*
 * Checks the parsers for E1.31 and Art-Net datagrams and the builder of the Art-Net poll reply,
 * byte by byte and without a socket. Good packets come from the frame builders of the support
 * code, are parsed, and their fields are compared with what went in. Bad packets start as a
 * default datagram that a table row damages or replaces, and the parser must then return nothing.
 * Both tables share one row type and its naming functions, while each protocol has its own
 * fixture. The poll reply is checked at fixed offsets first and then read back through the parser.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "protocol/ArtNetPacket.h"
#include "protocol/E131Packet.h"
#include "tests/support/Packets.h"

namespace {

using testing_support::ArtDmxFrame;
using testing_support::Datagram;
using testing_support::E131Frame;

TEST(E131Packet, CarriesTheSourceAndItsSlots) {
  E131Frame frame;
  frame.priority = 200;
  frame.sequence = 77;
  // 63999 is the highest universe accepted; the malformed table refuses 0 and 64000, just outside
  // the range.
  frame.universe = 63999;
  frame.data = {255, 0, 128};
  const Datagram bytes = frame.Bytes();
  const auto packet = net::ParseE131(bytes);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->Cid, frame.cid);
  EXPECT_EQ(packet->Priority, 200);
  EXPECT_EQ(packet->Sequence, 77);
  EXPECT_EQ(packet->Universe, 63999);
  EXPECT_FALSE(packet->PreviewData);
  EXPECT_FALSE(packet->StreamTerminated);
  EXPECT_EQ(Datagram(packet->Slots.begin(), packet->Slots.end()), frame.data);

  // The two top bits of the options byte: 0x80 is preview data and 0x40 the end of the stream, so
  // 0xC0 must raise both flags at once.
  frame.options = 0xC0;
  frame.data.clear();  // a START code alone
  const Datagram flagged = frame.Bytes();
  const auto both = net::ParseE131(flagged);
  ASSERT_TRUE(both);
  EXPECT_TRUE(both->PreviewData);
  EXPECT_TRUE(both->StreamTerminated);
  EXPECT_TRUE(both->Slots.empty());
  EXPECT_EQ(net::E131Group(1), 0xEFFF0001u);
  // The multicast group is 239.255 followed by the universe, high byte first: 63999 is 0xF9FF,
  // which gives 239.255.249.255.
  EXPECT_EQ(net::E131Group(63999), 0xEFFFF9FFu);
}

// Per-address priority: START code 0xDD, a priority 0..200 for each slot.
TEST(E131Packet, CarriesPrioritiesPerSlotUpTo200) {
  E131Frame frame;
  frame.data = {200, 0, 100};
  Datagram bytes = frame.Bytes();
  // The START code is byte 125 and the slots follow from 126. Patching the finished datagram
  // changes the meaning of the slots and leaves the lengths valid.
  bytes[125] = 0xDD;
  const auto packet = net::ParseE131(bytes);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->StartCode, net::StartCodePriorities);
  EXPECT_EQ(Datagram(packet->Slots.begin(), packet->Slots.end()), frame.data);
  bytes[126] = 201;  // the receiver's own range
  EXPECT_FALSE(net::ParseE131(bytes));
  // The patches went into a copy, so the frame still builds a plain levels packet from the same
  // slots.
  EXPECT_EQ(net::ParseE131(frame.Bytes())->StartCode, net::StartCodeLevels);
}

// A universe discovery packet as E1.31-2018 table 4-3 lays it out (extended root vector).
Datagram Discovery(std::vector<int> universes, int page = 0, int last = 0) {
  // Borrows the preamble, identifier and CID of a data packet, then cuts it to the 120 bytes that
  // precede the universe list.
  Datagram d = E131Frame().Bytes();
  d.resize(120);
  // Each universe takes two bytes. The three lengths below run from their own field to the end of
  // the datagram: with three universes the total is 126, so they are 110, 88 and 14.
  const std::size_t total = 120 + 2 * universes.size();
  const auto put16 = [&d](std::size_t at, std::size_t v) {
    d[at] = static_cast<std::uint8_t>(v >> 8);
    d[at + 1] = static_cast<std::uint8_t>(v);
  };
  put16(16, 0x7000 | (total - 16));
  d[18] = d[19] = d[20] = 0, d[21] = 0x08;
  put16(38, 0x7000 | (total - 38));
  d[40] = d[41] = d[42] = 0, d[43] = 0x02;
  // In a data packet these bytes hold the priority and sequence, among others; here they must not
  // keep those values.
  d[108] = d[109] = d[110] = d[111] = 0;
  put16(112, 0x7000 | (total - 112));
  d[114] = d[115] = d[116] = 0, d[117] = 0x01;
  d[118] = static_cast<std::uint8_t>(page);
  d[119] = static_cast<std::uint8_t>(last);
  // High byte first: 300 is 0x012C and goes out as 1, 44. The list is written as given, unsorted
  // and unchecked, so that the refused cases can be built with it.
  for (const int u : universes) {
    d.push_back(static_cast<std::uint8_t>(u >> 8));
    d.push_back(static_cast<std::uint8_t>(u));
  }
  return d;
}

TEST(E131Packet, UniverseDiscoveryListsTheUniversesASourceSends) {
  const Datagram d = Discovery({1, 2, 300}, 0, 1);
  const auto packet = net::ParseE131Discovery(d);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->Page, 0);
  EXPECT_EQ(packet->LastPage, 1);
  // The parsed list is still the raw byte pairs, not decoded numbers.
  EXPECT_EQ(Datagram(packet->Universes.begin(), packet->Universes.end()),
            (Datagram{0, 1, 0, 2, 1, 44}));
  EXPECT_FALSE(net::ParseE131(d));  // not data
  const struct {
    const char* what;
    Datagram bytes;
  } refused[] = {
      {"not in ascending order", Discovery({2, 1})},
      {"universe 0", Discovery({0, 1})},
      {"universe 64000", Discovery({64000})},
      {"a page past the last", Discovery({1}, 2, 1)},
      {"half a universe",
       [] {
         // The lengths still describe 122 bytes while the datagram now holds 123, which leaves a
         // lone byte after the last universe.
         Datagram odd = Discovery({1});
         odd.push_back(0);
         return odd;
       }()},
      {"a data packet", E131Frame().Bytes()},
  };
  for (const auto& r : refused)
    EXPECT_FALSE(net::ParseE131Discovery(r.bytes)) << r.what;
}

// One row of a malformed table: a label, and a change that turns a good datagram into one the
// parser must drop. A row should break a single rule, since the test sees that the packet was
// dropped but not why.
struct Malformed {
  const char* what;
  // Works in place and may also resize the datagram or assign another one to it.
  std::function<void(Datagram&)> damage;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Malformed. It makes a failure show the label instead of the raw bytes of the row.
void PrintTo(const Malformed& malformed, std::ostream* os) {
  *os << malformed.what;
}

// GoogleTest takes no spaces or punctuation in a test name, so the label is reduced to letters and
// digits: "START code 0xCC (RDM)" becomes STARTcode0xCCRDM. Labels within one table must still
// differ after that.
std::string TestName(const testing::TestParamInfo<Malformed>& param) {
  std::string name;
  // The cast below matters because isalnum is undefined for a negative char.
  for (const char c : std::string(param.param.what))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

class E131Malformed : public testing::TestWithParam<Malformed> {};

TEST_P(E131Malformed, IsDropped) {
  Datagram bytes = E131Frame().Bytes();
  GetParam().damage(bytes);
  EXPECT_FALSE(net::ParseE131(bytes));
}

// Writes the low 16 bits high byte first, so 64000 lands as 0xFA, 0x00. Both bytes must already
// exist in the datagram.
void Set16(Datagram& d, std::size_t at, unsigned value) {
  d[at] = static_cast<std::uint8_t>(value >> 8);
  d[at + 1] = static_cast<std::uint8_t>(value);
}

// The offsets and numbers fit the default frame of 512 slots, 638 bytes in all. Its lengths are
// 622, 600 and 523, so 621, 599 and 522 are each one too small. Its count is 513, the START code
// plus the slots, so 512 and 514 miss it by one either way. The flags rows change the top four
// bits alone: 0x72 becomes 0x32, 0x62 or 0x02, and the length beside them stays right. A different
// default size would need new numbers here.
INSTANTIATE_TEST_SUITE_P(
    Table, E131Malformed,
    testing::Values(Malformed{"empty", [](Datagram& d) { d.clear(); }},
                    Malformed{"cut in the header", [](Datagram& d) { d.resize(100); }},
                    Malformed{"one byte short", [](Datagram& d) { d.pop_back(); }},
                    Malformed{"one byte long", [](Datagram& d) { d.push_back(0); }},
                    Malformed{"preamble size", [](Datagram& d) { d[1] = 0x11; }},
                    Malformed{"post-amble size", [](Datagram& d) { d[3] = 1; }},
                    Malformed{"packet identifier", [](Datagram& d) { d[4] = 'a'; }},
                    Malformed{"identifier padding", [](Datagram& d) { d[15] = 1; }},
                    Malformed{"root flags", [](Datagram& d) { d[16] = 0x32; }},
                    Malformed{"root length", [](Datagram& d) { Set16(d, 16, 0x7000 | 621); }},
                    Malformed{"root vector: extended", [](Datagram& d) { d[21] = 0x08; }},
                    Malformed{"framing flags", [](Datagram& d) { d[38] = 0x62; }},
                    Malformed{"framing length", [](Datagram& d) { Set16(d, 38, 0x7000 | 599); }},
                    Malformed{"framing vector", [](Datagram& d) { d[43] = 0x01; }},
                    Malformed{"priority 201", [](Datagram& d) { d[108] = 201; }},
                    Malformed{"universe 0", [](Datagram& d) { Set16(d, 113, 0); }},
                    Malformed{"universe 64000", [](Datagram& d) { Set16(d, 113, 64000); }},
                    Malformed{"DMP flags", [](Datagram& d) { d[115] = 0x02; }},
                    Malformed{"DMP length", [](Datagram& d) { Set16(d, 115, 0x7000 | 522); }},
                    Malformed{"DMP vector", [](Datagram& d) { d[117] = 0x01; }},
                    Malformed{"address and data type", [](Datagram& d) { d[118] = 0xA2; }},
                    Malformed{"first address", [](Datagram& d) { Set16(d, 119, 1); }},
                    Malformed{"address increment", [](Datagram& d) { Set16(d, 121, 2); }},
                    Malformed{"count 0", [](Datagram& d) { Set16(d, 123, 0); }},
                    Malformed{"count past the datagram", [](Datagram& d) { Set16(d, 123, 514); }},
                    Malformed{"count short of the datagram",
                              [](Datagram& d) { Set16(d, 123, 512); }},
                    Malformed{"START code 0xCC (RDM)", [](Datagram& d) { d[125] = 0xCC; }},
                    Malformed{"START code 0x17 (text)", [](Datagram& d) { d[125] = 0x17; }}),
    TestName);

TEST(ArtNetPacket, ArtDmxCarriesPortAddressSequenceAndSlots) {
  ArtDmxFrame frame;
  frame.sequence = 9;
  // The highest Port-Address, with all 15 bits set; the slot count stays even because an odd
  // Length is refused.
  frame.portAddress = 0x7FFF;
  frame.data = {1, 2};
  const Datagram bytes = frame.Bytes();
  const auto packet = net::ParseArtNet(bytes);
  // The parser returns an optional variant, so both the presence and the kind are settled before
  // std::get, which would throw on another kind.
  ASSERT_TRUE(packet && std::holds_alternative<net::ArtDmx>(*packet));
  const auto& dmx = std::get<net::ArtDmx>(*packet);
  EXPECT_EQ(dmx.Sequence, 9);
  EXPECT_EQ(dmx.PortAddress, 0x7FFF);
  EXPECT_EQ(Datagram(dmx.Slots.begin(), dmx.Slots.end()), frame.data);

  const Datagram poll = testing_support::ArtPollBytes();
  const auto asked = net::ParseArtNet(poll);
  EXPECT_TRUE(asked && std::holds_alternative<net::ArtPoll>(*asked));
}

class ArtNetMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(ArtNetMalformed, IsDropped) {
  Datagram bytes = ArtDmxFrame().Bytes();
  GetParam().damage(bytes);
  EXPECT_FALSE(net::ParseArtNet(bytes));
}

// Art-Net mixes byte orders: the OpCode is little-endian, so swapping its bytes yields an unknown
// code, while Length is big-endian, so 2, 2 means 514. The header is 18 bytes, and a cut to 17
// splits the Length field. The last rows assign a poll first, because the damage belongs to that
// kind of packet.
INSTANTIATE_TEST_SUITE_P(
    Table, ArtNetMalformed,
    testing::Values(
        Malformed{"empty", [](Datagram& d) { d.clear(); }},
        Malformed{"cut in the header", [](Datagram& d) { d.resize(17); }},
        Malformed{"cut in the data", [](Datagram& d) { d.pop_back(); }},
        Malformed{"ID", [](Datagram& d) { d[0] = 'a'; }},
        Malformed{"ID terminator", [](Datagram& d) { d[7] = ' '; }},
        Malformed{"OpCode big-endian", [](Datagram& d) { std::swap(d[8], d[9]); }},
        Malformed{"OpNzs", [](Datagram& d) { d[9] = 0x51; }},
        Malformed{"OpDiagData", [](Datagram& d) { d[9] = 0x23; }},
        Malformed{
            "ArtPollReply cut before its long name",
            [](Datagram& d) {
              const std::uint16_t port = 1;
              const auto reply = net::ArtPollReply({127, 0, 0, 2}, {&port, 1}, 1, "short", "long");
              // The short name fills bytes 26 to 43, so 43 bytes end one short of its field.
              d.assign(reply.begin(), reply.begin() + 43);
            }},
        Malformed{"ProtVer 13", [](Datagram& d) { d[11] = 13; }},
        Malformed{"Net top bit", [](Datagram& d) { d[15] = 0x80; }},
        Malformed{"Length 0", [](Datagram& d) { d[16] = 0, d[17] = 0; }},
        Malformed{"Length odd", [](Datagram& d) { d[16] = 0, d[17] = 3; }},
        Malformed{"Length 514", [](Datagram& d) { d[16] = 2, d[17] = 2; }},
        Malformed{"ArtPoll cut",
                  [](Datagram& d) { d = testing_support::ArtPollBytes(), d.pop_back(); }},
        Malformed{"ArtPoll ProtVer 13",
                  [](Datagram& d) { d = testing_support::ArtPollBytes(), d[11] = 13; }}),
    TestName);

TEST(ArtNetPacket, ArtPollReplyAnnouncesAnOutputPortOnEachPortAddress) {
  // The three addresses share bits 14 to 4, which a reply states once for its ports; just the low
  // four bits, 4, 6 and F, differ per port.
  const std::uint16_t ports[] = {0x1234, 0x1236, 0x123F};
  const auto reply = net::ArtPollReply({127, 0, 0, 2}, ports, 2, "short", "long name");
  // Widens the byte to int, so that the shifts below and any failure message work with numbers,
  // not characters.
  const auto at = [&](std::size_t i) { return static_cast<int>(reply[i]); };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data())), "Art-Net");
  EXPECT_EQ(at(8) | at(9) << 8, 0x2100);  // OpPollReply
  EXPECT_EQ((std::array{at(10), at(11), at(12), at(13)}), (std::array{127, 0, 0, 2}));
  EXPECT_EQ(at(14) | at(15) << 8, 6454);
  EXPECT_EQ(at(18), 0x12);  // NetSwitch: bits 14..8
  EXPECT_EQ(at(19), 0x3);   // SubSwitch: bits 7..4
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[26])), "short");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[44])), "long name");
  EXPECT_EQ(at(172) << 8 | at(173), 3);  // NumPorts
  EXPECT_EQ((std::array{at(174), at(175), at(176), at(177)}),
            (std::array{0x80, 0x80, 0x80, 0}));  // outputs, DMX512
  EXPECT_EQ((std::array{at(190), at(191), at(192), at(193)}),
            (std::array{0x4, 0x6, 0xF, 0}));  // SwOut: bits 3..0
  EXPECT_EQ(at(211), 2);                      // BindIndex
  EXPECT_EQ(at(212) & 0x08, 0x08);            // 15-bit Port-Address
  EXPECT_EQ(at(212) & 0x01, 0);               // no browser configures it
  EXPECT_EQ(at(217), 0x20);                   // Status3: failsafe programmable, holds
  EXPECT_EQ(reply.size(), 239u);

  // What it says of itself: a browser configures it, it fades to zero, its second output merges,
  // its third merges latest-takes-precedence.
  net::ArtPollReplyStatus status;
  status.Browser = true;
  status.Loss = net::ArtPollReplyStatus::Failsafe::Zero;
  // Index 1 is the second output and shows up in byte 183; index 2 shows up in 184.
  status.Merging[1] = true;
  status.Latest[2] = true;
  const auto told = net::ArtPollReply({127, 0, 0, 2}, ports, 2, "short", "long name", status);
  // 0x08 for the 15-bit address, as before, plus 0x01 for the browser.
  EXPECT_EQ(told[212], 0x09);
  EXPECT_EQ(told[217], 0x60);  // 01: all outputs to zero
  EXPECT_EQ((std::array{told[182], told[183], told[184]}),
            (std::array<std::uint8_t, 3>{0, 0x08, 0x02}));  // GoodOutputA: merging, LTP

  // Read back as another node reads it: the short name alone, terminated within its field.
  const auto name = std::get<net::ArtPollReplyName>(*net::ParseArtNet(reply));
  EXPECT_EQ(name.ShortName, "short");
  // The field has 18 bytes and the last is kept for the terminator, so 30 characters come back as
  // 17.
  const auto full =
      net::ArtPollReply({127, 0, 0, 2}, std::span(ports, 1), 1, std::string(30, 'x'), "long");
  EXPECT_EQ(std::get<net::ArtPollReplyName>(*net::ParseArtNet(full)).ShortName,
            std::string(17, 'x'));
}

}  // namespace
