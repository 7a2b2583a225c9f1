#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/SourceMerger.h"

namespace {

using namespace std::chrono_literals;
using net::Clock;
using net::SourceKey;

const SourceKey A{1};
const SourceKey B{2};
const SourceKey C{3};
const Clock::time_point T0{};

std::vector<std::uint8_t> Slots(std::initializer_list<int> levels) {
  std::vector<std::uint8_t> slots;
  for (int l : levels)
    slots.push_back(static_cast<std::uint8_t>(l));
  return slots;
}

std::vector<int> First(const net::SourceMerger& m, std::size_t n) {
  return {m.Levels().begin(), m.Levels().begin() + static_cast<long>(n)};
}

class Merger : public testing::Test {
 protected:
  Merger() {
    merger.OnSource = [this](std::string_view name, bool present) {
      events.push_back(std::string(present ? "+" : "-") + std::string(name));
    };
  }
  // A source is named by the first byte of its key; only a new source's name is kept.
  bool Receive(const SourceKey& key, std::uint8_t priority, std::optional<std::uint8_t> sequence,
               std::span<const std::uint8_t> slots, Clock::time_point now) {
    return merger.Receive(key, priority, sequence, slots, now, std::to_string(key[0]));
  }
  net::SourceMerger merger{4, 2500ms};
  std::vector<std::string> events;
};

TEST_F(Merger, HighestPriorityWinsAndEqualPrioritiesMergeHighestTakesPrecedence) {
  ASSERT_TRUE(Receive(A, 100, 1, Slots({10, 200, 0}), T0));
  ASSERT_TRUE(Receive(B, 100, 1, Slots({50, 100}), T0));
  EXPECT_EQ(First(merger, 4), (std::vector<int>{50, 200, 0, 0}));

  ASSERT_TRUE(Receive(C, 150, 1, Slots({5, 5, 5}), T0));
  EXPECT_EQ(First(merger, 4), (std::vector<int>{5, 5, 5, 0}));

  // The winner's stream ends: the sources below it take over.
  ASSERT_TRUE(merger.Terminate(C));
  EXPECT_EQ(First(merger, 4), (std::vector<int>{50, 200, 0, 0}));
  EXPECT_EQ(events, (std::vector<std::string>{"+1", "+2", "+3", "-3"}));
}

TEST_F(Merger, OutOfOrderAndRepeatedSequencesAreDiscarded) {
  ASSERT_TRUE(Receive(A, 100, 100, Slots({1}), T0));
  const struct {
    int sequence;
    bool taken;
  } table[] = {{100, false}, {99, false}, {81, false},  {80, true}, {81, true},
               {82, true},   {250, true}, {249, false}, {5, true}};  // 250 to 5 wraps forward
  int level = 2;
  for (const auto& [sequence, taken] : table) {
    EXPECT_EQ(Receive(A, 100, static_cast<std::uint8_t>(sequence), Slots({level}), T0), taken)
        << "sequence " << sequence;
    if (taken) {
      EXPECT_EQ(merger.Levels()[0], level);
    }
    ++level;
  }
  // Without sequence numbers every frame counts.
  ASSERT_TRUE(Receive(B, 100, std::nullopt, Slots({1}), T0));
  EXPECT_TRUE(Receive(B, 100, std::nullopt, Slots({1}), T0));
}

TEST_F(Merger, ASilentSourceIsLostAndTheLastLookHolds) {
  ASSERT_TRUE(Receive(A, 100, 1, Slots({255, 128}), T0));
  EXPECT_EQ(merger.NextExpiry(), T0 + 2500ms);
  EXPECT_FALSE(merger.Expire(T0 + 2500ms));
  EXPECT_TRUE(merger.Expire(T0 + 2501ms));
  EXPECT_EQ(merger.SourceCount(), 0u);
  EXPECT_FALSE(merger.NextExpiry());
  EXPECT_EQ(First(merger, 2), (std::vector<int>{255, 128}));  // no blackout
  EXPECT_EQ(events, (std::vector<std::string>{"+1", "-1"}));

  // A source that comes back starts its sequence afresh.
  EXPECT_TRUE(Receive(A, 100, 1, Slots({3}), T0 + 3s));
  EXPECT_EQ(First(merger, 2), (std::vector<int>{3, 128}));  // a short frame holds the rest
}

TEST_F(Merger, SourcesBeyondTheLimitWaitForAPlace) {
  net::SourceMerger two(2, 10s);
  ASSERT_TRUE(two.Receive(A, 0, std::nullopt, Slots({1}), T0));
  ASSERT_TRUE(two.Receive(B, 0, std::nullopt, Slots({2}), T0 + 5s));
  EXPECT_FALSE(two.Receive(C, 0, std::nullopt, Slots({255}), T0 + 5s));
  EXPECT_EQ(two.Levels()[0], 2);
  // Once A is lost, C takes its place.
  EXPECT_TRUE(two.Receive(C, 0, std::nullopt, Slots({255}), T0 + 11s));
  EXPECT_EQ(two.Levels()[0], 255);
  EXPECT_EQ(two.SourceCount(), 2u);
}

TEST_F(Merger, AFrameThatIsNotTakenStillReportsASourceItFindsLost) {
  ASSERT_TRUE(Receive(A, 100, 1, Slots({200}), T0));
  ASSERT_TRUE(Receive(B, 100, 7, Slots({2}), T0 + 2s));
  EXPECT_FALSE(Receive(B, 100, 7, Slots({2}), T0 + 2s));  // a repeat, nothing lost
  EXPECT_EQ(merger.Levels()[0], 200);
  EXPECT_TRUE(Receive(B, 100, 7, Slots({2}), T0 + 3s));  // a repeat, and A is gone
  EXPECT_EQ(merger.Levels()[0], 2);
}

}  // namespace
