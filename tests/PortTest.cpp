#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/RangeCheck.h"
#include "port/Port.h"

// The port over an output of the test's own: no transmitter, no device code.
namespace {

using port::Input;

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
  port::Port p;
  p.Out = &output;
  p.Hand = true;
  p.SetTransmitting(true);
  p.Announce(0);       // a size not set yet: the smallest
  p.SetLevel(5, 100);  // a fader
  p.Update(Input::Sacn, LevelsOf({{1, 10}, {2, 20}}), All(0), true);  // channel 5 keeps its level
  p.Update(Input::ArtNet, LevelsOf({{1, 30}}), All(0), true);  // highest takes precedence: only 1
  p.Update(Input::ArtNet, LevelsOf({{1, 30}}), All(0), true);  // nothing changed, nothing sent
  p.Update(Input::ArtNet, LevelsOf({{1, 30}}), All(port::Nobody), false);  // Art-Net lost
  p.Update(Input::Sacn, LevelsOf({}), All(port::Nobody), false);  // every source lost: it holds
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
  port::Port p;
  p.SetTransmitting(true);
  port::Origins sacn = All(0);
  sacn[1] = 3;  // channel 2 from the sACN merge's source at place 3
  p.Update(Input::Sacn, LevelsOf({{1, 10}, {2, 20}, {3, 5}}), sacn, true);
  port::Origins artnet = All(1);
  artnet[3] = port::Nobody;  // channel 4: no Art-Net source carries it
  p.Update(Input::ArtNet, LevelsOf({{1, 50}, {3, 5}}), artnet, true);
  p.SetLevel(6, 9);
  const auto& from = p.From();
  EXPECT_EQ(from[0], port::OriginOf(Input::ArtNet, 1));  // 50 over 10
  EXPECT_EQ(from[1], port::OriginOf(Input::Sacn, 3));    // 20 over 0
  EXPECT_EQ(from[2], port::OriginOf(Input::Sacn, 0));    // equal levels: the first input
  EXPECT_EQ(from[3], port::OriginOf(Input::Sacn, 0));    // 0 of sACN's against nobody's 0
  EXPECT_EQ(from[5], port::ByHand);
  // Every source lost: the look holds, and the channels keep where they came from.
  p.Update(Input::ArtNet, {}, All(port::Nobody), false);
  EXPECT_EQ(from[0], port::OriginOf(Input::Sacn, 0));
  p.Update(Input::Sacn, {}, All(port::Nobody), false);
  EXPECT_EQ(p.Level(1), 10);
  EXPECT_EQ(from[0], port::OriginOf(Input::Sacn, 0));
  EXPECT_EQ(port::InputOf(from[1]), Input::Sacn);
  EXPECT_EQ(port::PlaceOf(from[1]), 3);
}

TEST(Port, WithoutAnOutputGoesNowhere) {
  port::Port p;
  p.SetTransmitting(true);
  p.Announce(512);
  p.SetLevel(1, 255);
  p.SendLevels();
  EXPECT_EQ(p.Level(1), 255);
}

}  // namespace
