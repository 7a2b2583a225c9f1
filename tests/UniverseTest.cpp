#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "universe/Universe.h"

// The universe over an output of the test's own: no transmitter, no device code.
namespace {

struct Recorder final : universe::Output {
  std::vector<std::string> sent;
  void Transmission(bool on, bool byHand) override { Add(on ? "on" : "off", byHand); }
  void PacketSize(int size, bool byHand) override { Add("size " + std::to_string(size), byHand); }
  void Level(int channel, int level, bool byHand) override {
    Add(std::to_string(channel) + "=" + std::to_string(level), byHand);
  }
  void Add(std::string what, bool byHand) { sent.push_back(what + (byHand ? " by hand" : "")); }
};

net::Frame FrameOf(std::initializer_list<std::pair<int, int>> levels) {
  net::Frame frame{};
  for (const auto& [channel, level] : levels)
    frame[static_cast<std::size_t>(channel - 1)] = static_cast<std::uint8_t>(level);
  return frame;
}

TEST(Universe, SendsTheOperatorsChangesByHandAndTheNetworksMergeAsItChanges) {
  Recorder output;
  universe::Universe u;
  u.Out = &output;
  u.ByHand = true;
  u.SetTransmitFlag(true);
  u.Announce(0);                                   // a size not set yet goes as the smallest
  u.SetLevel(5, 100);                              // a fader
  u.Update(0, FrameOf({{1, 10}, {2, 20}}), true);  // the fader's channel 5 keeps its level
  u.Update(1, FrameOf({{1, 30}}), true);   // highest takes precedence: only channel 1 changes
  u.Update(1, FrameOf({{1, 30}}), true);   // nothing changed, nothing sent
  u.Update(1, FrameOf({{1, 30}}), false);  // Art-Net's sources lost: sACN's 10 again
  u.Update(0, FrameOf({}), false);         // every source lost: the last look holds
  u.SetTransmitFlag(false);
  u.SetLevel(5, 7);  // stored, not sent
  u.Announce(24);
  EXPECT_EQ(output.sent, (std::vector<std::string>{"on by hand", "size 24 by hand", "5=100 by hand",
                                                   "1=10", "2=20", "1=30", "1=10", "off by hand"}));
  EXPECT_EQ(u.Level(5), 7);
  EXPECT_EQ(u.Level(1), 10);
}

TEST(Universe, WithoutAnOutputGoesNowhere) {
  universe::Universe u;
  u.SetTransmitFlag(true);
  u.Announce(512);
  u.SetLevel(1, 255);
  u.SendLevels();
  EXPECT_EQ(u.Level(1), 255);
}

}  // namespace
