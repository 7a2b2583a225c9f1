#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/RangeCheck.h"
#include "port/Port.h"

// The port over an output of the test's own: no transmitter, no device code.
namespace {

// The window's two inputs: a whole universe of each protocol.
constexpr port::Input Sacn = 0;
constexpr port::Input ArtNet = 1;
const std::vector<port::Range> TwoWhole{{}, {}};

struct Recorder final : port::Output {
  std::vector<std::string> sent;
  void Transmission(bool on, bool hand) override { Add(on ? "on" : "off", hand); }
  void PacketSize(int size, bool hand) override { Add("size " + std::to_string(size), hand); }
  void Level(int channel, int level, bool hand) override {
    Add(std::to_string(channel) + "=" + std::to_string(level), hand);
  }
  void Add(std::string what, bool hand) { sent.push_back(what + (hand ? " by hand" : "")); }
};

dmx::Levels LevelsOf(std::initializer_list<std::pair<int, int>> levels) {
  dmx::Levels frame{};
  for (const auto& [channel, level] : levels)
    frame[static_cast<std::size_t>(channel - 1)] = static_cast<std::uint8_t>(level);
  return frame;
}

// Every slot from the source at merge place `place`.
port::Origins All(std::uint8_t place) {
  port::Origins places{};
  places.fill(place);
  return places;
}

TEST(Port, SendsTheOperatorsChangesByHandAndTheNetworksMergeAsItChanges) {
  Recorder output;
  port::Port p{TwoWhole};
  p.Out = &output;
  p.Hand = true;
  p.SetTransmitting(true);
  p.Announce(0);                                               // a size not set yet: the smallest
  p.SetLevel(5, 100);                                          // a fader
  p.Update(Sacn, LevelsOf({{1, 10}, {2, 20}}), All(0), true);  // channel 5 keeps its level
  p.Update(ArtNet, LevelsOf({{1, 30}}), All(0), true);         // highest takes precedence: only 1
  p.Update(ArtNet, LevelsOf({{1, 30}}), All(0), true);         // nothing changed, nothing sent
  p.Update(ArtNet, LevelsOf({{1, 30}}), All(port::Nobody), false);  // Art-Net lost
  p.Update(Sacn, LevelsOf({}), All(port::Nobody), false);           // every source lost: it holds
  p.SetTransmitting(false);
  p.SetLevel(5, 7);  // stored, not sent
  p.Announce(24);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"on by hand", "size 24 by hand", "5=100 by hand",
                                                   "1=10", "2=20", "1=30", "1=10", "off by hand"}));
  EXPECT_EQ(p.Level(5), 7);
  EXPECT_EQ(p.Level(1), 10);
  EXPECT_THROW(p.Level(0), device::ERangeError);
  EXPECT_THROW(p.Level(513), device::ERangeError);
}

TEST(Port, KnowsTheSourceOfEachChannel) {
  port::Port p{TwoWhole};
  p.SetTransmitting(true);
  port::Origins sacn = All(0);
  sacn[1] = 3;  // channel 2 from the sACN merge's source at place 3
  p.Update(Sacn, LevelsOf({{1, 10}, {2, 20}, {3, 5}}), sacn, true);
  port::Origins artnet = All(1);
  artnet[3] = port::Nobody;  // channel 4: no Art-Net source carries it
  p.Update(ArtNet, LevelsOf({{1, 50}, {3, 5}}), artnet, true);
  p.SetLevel(6, 9);
  const auto& from = p.From();
  EXPECT_EQ(from[0], port::OriginOf(ArtNet, 1));  // 50 over 10
  EXPECT_EQ(from[1], port::OriginOf(Sacn, 3));    // 20 over 0
  EXPECT_EQ(from[2], port::OriginOf(Sacn, 0));    // equal levels: the first input
  EXPECT_EQ(from[3], port::OriginOf(Sacn, 0));    // 0 of sACN's against nobody's 0
  EXPECT_EQ(from[5], port::ByHand);
  // Every source lost: the look holds, and the channels keep where they came from.
  p.Update(ArtNet, {}, All(port::Nobody), false);
  EXPECT_EQ(from[0], port::OriginOf(Sacn, 0));
  p.Update(Sacn, {}, All(port::Nobody), false);
  EXPECT_EQ(p.Level(1), 10);
  EXPECT_EQ(from[0], port::OriginOf(Sacn, 0));
  EXPECT_EQ(port::InputOf(from[1]), Sacn);
  EXPECT_EQ(port::PlaceOf(from[1]), 3);
}

using namespace std::chrono_literals;
const dmx::Clock::time_point T0{};

// A port driven by one sACN source, its clock the test's.
struct Staged : testing::Test {
  Staged() {
    p.Out = &output;
    p.SetTransmitting(true);
    p.Now = [this] { return now; };
  }
  void Send(std::initializer_list<std::pair<int, int>> levels) {
    p.Update(Sacn, LevelsOf(levels), All(0), true);
  }
  void LoseEverySource() { p.Update(Sacn, {}, All(port::Nobody), false); }
  void At(dmx::Clock::duration since) {
    now = T0 + since;
    p.Tick(now);
  }
  std::vector<int> First(std::size_t n) const {
    return {p.Levels().begin(), p.Levels().begin() + static_cast<long>(n)};
  }
  Recorder output;
  port::Port p{TwoWhole};
  dmx::Clock::time_point now = T0;
};

TEST_F(Staged, HoldsTheLastLookForGoodByDefault) {
  Send({{1, 200}});
  LoseEverySource();
  EXPECT_EQ(p.Following(), port::Port::Stage::Live);
  EXPECT_FALSE(p.NextTick());
  EXPECT_EQ(p.Level(1), 200);
}

TEST_F(Staged, HoldsThenFadesToZeroAtTheDevicesPaceAndComesBackAtOnce) {
  p.SetLoss({port::Loss::Then::Zero, 2s, 1s}, now);
  Send({{1, 200}, {2, 100}});
  LoseEverySource();
  EXPECT_EQ(p.Following(), port::Port::Stage::Holding);
  EXPECT_EQ(p.NextTick(), T0 + 2s);
  At(1s);  // early: nothing
  EXPECT_EQ(First(2), (std::vector<int>{200, 100}));
  At(2s);
  EXPECT_EQ(p.Following(), port::Port::Stage::Fading);
  EXPECT_EQ(p.NextTick(), T0 + 2s + 23ms);  // two channels move: a console's frame apart
  At(2500ms);
  EXPECT_EQ(First(2), (std::vector<int>{100, 50}));
  At(3s);
  EXPECT_EQ(p.Following(), port::Port::Stage::Faded);
  EXPECT_EQ(First(2), (std::vector<int>{0, 0}));
  EXPECT_FALSE(p.NextTick());
  output.sent.clear();
  Send({{1, 200}, {2, 100}});  // the same look as before: every channel comes back
  EXPECT_EQ(p.Following(), port::Port::Stage::Live);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"1=200", "2=100"}));
}

TEST_F(Staged, AFadeOfEveryChannelStepsAsOftenAsTheDeviceTakesThem) {
  p.SetLoss({port::Loss::Then::Zero, 0s, 10s}, now);
  dmx::Levels full;
  full.fill(255);
  p.Update(Sacn, full, All(0), true);
  LoseEverySource();
  At(0s);
  // 512 reports at about one a millisecond.
  EXPECT_EQ(p.NextTick(), T0 + 512ms);
}

TEST_F(Staged, GoesToTheRecordedLookAndStartsWithIt) {
  dmx::Levels look{};
  look[0] = 10;
  look[1] = 20;
  p.SetLook(look);  // before any source: the look at start
  EXPECT_EQ(p.Following(), port::Port::Stage::Starting);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"1=10", "2=20"}));
  Send({{1, 200}});
  EXPECT_EQ(First(2), (std::vector<int>{200, 0}));
  p.SetLoss({port::Loss::Then::Look, 0s, 0s}, now);
  LoseEverySource();
  At(0s);
  EXPECT_EQ(p.Following(), port::Port::Stage::Faded);
  EXPECT_EQ(First(2), (std::vector<int>{10, 20}));
}

TEST_F(Staged, AParkedChannelKeepsItsLevelWhateverTheInputsAndTheLoss) {
  p.SetLoss({port::Loss::Then::Zero, 0s, 0s}, now);
  Send({{1, 200}, {2, 100}});
  p.Park(2, 255);
  EXPECT_EQ(p.Parked()[1], 255);
  Send({{1, 201}, {2, 7}});
  EXPECT_EQ(First(2), (std::vector<int>{201, 255}));
  LoseEverySource();
  At(0s);
  EXPECT_EQ(First(2), (std::vector<int>{0, 255}));
  p.Park(2, std::nullopt);  // back to what the stages give: faded
  EXPECT_EQ(First(2), (std::vector<int>{0, 0}));
  EXPECT_THROW(p.Park(513, 1), device::ERangeError);
}

// Between sACN and Art-Net: the highest level, or the input that changed the channel last.
TEST_F(Staged, LatestTakesPrecedenceBetweenInputsWhereChosen) {
  p.SetLatestTakesPrecedence(true);
  p.Update(Sacn, LevelsOf({{1, 200}, {2, 50}}), All(0), true);
  p.Update(ArtNet, LevelsOf({{1, 10}, {2, 50}}), All(0), true);  // Art-Net's 10 is latest
  EXPECT_EQ(First(2), (std::vector<int>{10, 50}));
  EXPECT_EQ(p.From()[0], port::OriginOf(ArtNet, 0));
  p.Update(Sacn, LevelsOf({{1, 200}, {2, 60}}), All(0), true);  // sACN changes channel 2
  EXPECT_EQ(First(2), (std::vector<int>{10, 60}));
  p.Update(ArtNet, {}, All(port::Nobody), false);  // Art-Net lost: sACN's
  EXPECT_EQ(First(2), (std::vector<int>{200, 60}));
  p.SetLatestTakesPrecedence(false);
  p.Update(ArtNet, LevelsOf({{1, 10}, {2, 70}}), All(0), true);  // highest again
  EXPECT_EQ(First(2), (std::vector<int>{200, 70}));
}

TEST_F(Staged, TheConsoleHoldsItsChannelsOverTheNetworkAndTheLossUntilItGivesThemBack) {
  p.SetLoss({port::Loss::Then::Zero, 0s, 0s}, now);
  Send({{1, 10}, {2, 20}});
  output.sent.clear();
  p.Hold(1, 200);            // ahead of what waits, as a fader by hand
  Send({{1, 30}, {2, 40}});  // only channel 2 follows
  p.Park(1, 5);              // park wins over the console
  p.Park(1, std::nullopt);   // and gives it back to the console
  LoseEverySource();
  At(0s);       // faded: channel 2 to 0, channel 1 held
  p.Release();  // channel 1 follows the stages again: faded to 0
  EXPECT_EQ(output.sent,
            (std::vector<std::string>{"1=200 by hand", "2=40", "1=5", "1=200", "2=0", "1=0"}));
  Send({{1, 50}});
  p.Hold(3, 0);  // held at what it is: nothing to send
  EXPECT_EQ(First(3), (std::vector<int>{50, 0, 0}));
  EXPECT_EQ(p.Held()[2], 0);
  EXPECT_EQ(p.Held()[0], -1);
  EXPECT_THROW(p.Hold(0, 1), device::ERangeError);
}

// sACN 1's 1-256 at 1, sACN 2's 1-256 at 257, and Art-Net's 11-20 at 251: over both of the
// others, from which it takes the higher.
TEST(Port, TakesPartsOfUniversesAtItsOwnChannels) {
  Recorder output;
  port::Port p{{{1, 256, 1}, {1, 256, 257}, {11, 20, 251}}};
  p.Out = &output;
  p.SetTransmitting(true);
  p.Update(0, LevelsOf({{1, 10}, {256, 11}, {257, 99}}), All(0), true);  // 257 is not taken
  p.Update(1, LevelsOf({{1, 20}, {256, 21}}), All(2), true);
  p.Update(2, LevelsOf({{15, 5}, {16, 30}}), All(1), true);  // 15 and 16 land at 255 and 256
  EXPECT_EQ(output.sent,
            (std::vector<std::string>{"1=10", "256=11", "257=20", "512=21", "255=5", "256=30"}));
  EXPECT_EQ(p.From()[0], port::OriginOf(0, 0));
  EXPECT_EQ(p.From()[256], port::OriginOf(1, 2));
  EXPECT_EQ(p.From()[255], port::OriginOf(2, 1));  // 30 over sACN 1's 11
  EXPECT_EQ(p.From()[249], port::OriginOf(0, 0));  // 250: sACN 1 alone
  // sACN 2 lost while the others send: where Art-Net takes its channels, Art-Net's; the rest hold.
  output.sent.clear();
  p.Update(1, {}, All(port::Nobody), false);
  p.Update(0, LevelsOf({{1, 12}, {256, 11}}), All(0), true);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"257=0", "1=12"}));
  EXPECT_EQ(p.Level(512), 21);
  EXPECT_EQ(p.Following(), port::Port::Stage::Live);
  // Art-Net lost: its channels go back to sACN 1's.
  p.Update(2, {}, All(port::Nobody), false);
  EXPECT_EQ(p.Level(256), 11);
  EXPECT_EQ(p.From()[255], port::OriginOf(0, 0));
}

TEST(Port, RefusesInputsOutsideItsChannels) {
  EXPECT_THROW(port::Port({{1, 256, 300}}), std::out_of_range);  // to 555
  EXPECT_THROW(port::Port({{0, 10, 1}}), std::out_of_range);
  EXPECT_THROW(port::Port({{20, 10, 1}}), std::out_of_range);
  EXPECT_THROW(port::Port(std::vector<port::Range>(9, port::Range{1, 1, 1})), std::length_error);
  EXPECT_NO_THROW(port::Port({{512, 512, 1}, {1, 1, 512}}));
}

TEST(Port, WithoutAnOutputGoesNowhere) {
  port::Port p{TwoWhole};
  p.SetTransmitting(true);
  p.Announce(512);
  p.SetLevel(1, 255);
  p.SendLevels();
  EXPECT_EQ(p.Level(1), 255);
}

}  // namespace
