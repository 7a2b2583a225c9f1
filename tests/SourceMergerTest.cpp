#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "node/LineLimit.h"
#include "protocol/PollReplies.h"
#include "protocol/SourceMerger.h"

namespace {

using namespace std::chrono_literals;
using dmx::Clock;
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
  // A source is named by the first byte of its key, as a receiver names it: only when new.
  bool Receive(const SourceKey& key, std::uint8_t priority, std::optional<std::uint8_t> sequence,
               std::span<const std::uint8_t> slots, Clock::time_point now) {
    return merger.ReceiveNamed(key, priority, sequence, slots, now,
                               [&] { return std::to_string(key[0]); });
  }
  net::SourceMerger merger{4, 2500ms};
  std::vector<std::string> events;
};

// A frame the same as its source's last merges nothing, and still keeps the source alive.
TEST_F(Merger, AnUnchangedFrameChangesNothingAndKeepsItsSource) {
  ASSERT_TRUE(Receive(A, 100, 1, Slots({10, 20}), T0));
  EXPECT_FALSE(Receive(A, 100, 2, Slots({10, 20}), T0 + 2s));
  EXPECT_TRUE(Receive(A, 100, 3, Slots({10, 21}), T0 + 4s));     // not lost at 2.5 s
  EXPECT_TRUE(Receive(A, 100, 4, Slots({10, 21, 0}), T0 + 5s));  // one more slot
  EXPECT_TRUE(Receive(A, 90, 5, Slots({10, 21, 0}), T0 + 6s));   // another priority
  EXPECT_EQ(events, std::vector<std::string>{"+1"});
  EXPECT_EQ(First(merger, 2), (std::vector<int>{10, 21}));
}

// The event loop ran late: a source past its timeout sends again before the timer dropped it.
// It is lost and appears again, by its name both times.
TEST_F(Merger, ASourceBackAfterItsTimeoutIsNamedAsItIsLostAndAppears) {
  ASSERT_TRUE(Receive(A, 100, 1, Slots({10}), T0));
  ASSERT_TRUE(Receive(A, 100, 2, Slots({20}), T0 + 3s));
  EXPECT_EQ(events, (std::vector<std::string>{"+1", "-1", "+1"}));
  EXPECT_EQ(First(merger, 1), std::vector<int>{20});
}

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
  ASSERT_TRUE(Receive(B, 100, std::nullopt, Slots({200}), T0));
  EXPECT_TRUE(Receive(B, 100, std::nullopt, Slots({201}), T0));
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
  // A is lost, but keeps its place until B is heard again: they may have gone together.
  EXPECT_FALSE(two.Receive(C, 0, std::nullopt, Slots({255}), T0 + 11s));
  EXPECT_TRUE(two.Receive(B, 0, std::nullopt, Slots({2}), T0 + 11s));  // A goes
  EXPECT_TRUE(two.Receive(C, 0, std::nullopt, Slots({255}), T0 + 11s));
  EXPECT_EQ(two.Levels()[0], 255);
  EXPECT_EQ(two.SourceCount(), 2u);
}

// Quiet sources at a low priority must not lock a console out.
TEST_F(Merger, AHigherPriorityTakesTheLowestPlaceWhenEveryPlaceIsTakenAndTheTurnedAwayAreTold) {
  std::vector<std::string> turnedAway;
  merger.OnTurnedAway = [&](std::string_view name) { turnedAway.emplace_back(name); };
  const SourceKey D{4}, E{5}, F{6};
  ASSERT_TRUE(Receive(A, 0, 1, Slots({10}), T0));
  ASSERT_TRUE(Receive(B, 50, 1, Slots({20}), T0));
  ASSERT_TRUE(Receive(C, 0, 1, Slots({30}), T0));
  ASSERT_TRUE(Receive(D, 10, 1, Slots({40}), T0));
  EXPECT_FALSE(Receive(E, 0, 1, Slots({50}), T0));  // no higher than the lowest: turned away
  EXPECT_FALSE(Receive(E, 0, 2, Slots({50}), T0));  // told once
  EXPECT_EQ(turnedAway, std::vector<std::string>{"5"});

  ASSERT_TRUE(Receive(F, 200, 1, Slots({60}), T0));  // the console
  EXPECT_EQ(merger.Levels()[0], 60);
  EXPECT_EQ(merger.SourceCount(), 4u);
  EXPECT_EQ(events, (std::vector<std::string>{"+1", "+2", "+3", "+4", "-1", "+6"}));
}

TEST_F(Merger, AFrameThatIsNotTakenStillReportsASourceItFindsLost) {
  ASSERT_TRUE(Receive(A, 100, 1, Slots({200}), T0));
  ASSERT_TRUE(Receive(B, 100, 7, Slots({2}), T0 + 2s));
  EXPECT_FALSE(Receive(B, 100, 7, Slots({2}), T0 + 2s));  // a repeat, nothing lost
  EXPECT_EQ(merger.Levels()[0], 200);
  EXPECT_TRUE(Receive(B, 100, 7, Slots({2}), T0 + 3s));  // a repeat, and A is gone
  EXPECT_EQ(merger.Levels()[0], 2);
}

// Per-address priority (0xDD), as ETC's rules give it: a source that gives its slots priorities
// owns those it gives a priority, at that priority, and leaves those at 0.
TEST_F(Merger, PrioritiesPerSlotTakeOnlyTheSlotsTheyGive) {
  // A at packet priority 100, owning channel 1 at 200 and leaving channel 2; B at 150.
  ASSERT_TRUE(Receive(A, 100, 1, Slots({50, 60}), T0));
  ASSERT_TRUE(merger.ReceivePriorities(A, 2, Slots({200, 0}), T0));
  ASSERT_TRUE(Receive(B, 150, 1, Slots({250, 250}), T0));
  EXPECT_EQ(First(merger, 2), (std::vector<int>{50, 250}));
  EXPECT_EQ(merger.Places()[0], 0);  // A's place
  EXPECT_EQ(merger.Places()[1], 1);  // B's
  // The same priorities again change nothing; A's 0xDD then stops, and A falls back to 100.
  EXPECT_FALSE(merger.ReceivePriorities(A, 3, Slots({200, 0}), T0 + 1s));
  ASSERT_FALSE(Receive(A, 100, 4, Slots({50, 60}), T0 + 2s));
  ASSERT_FALSE(Receive(B, 150, 2, Slots({250, 250}), T0 + 3s));
  EXPECT_EQ(merger.NextExpiry(), T0 + 3500ms);  // one timeout after A's last 0xDD
  ASSERT_FALSE(Receive(A, 100, 5, Slots({50, 60}), T0 + 3400ms));
  EXPECT_TRUE(merger.Expire(T0 + 3501ms));
  EXPECT_EQ(First(merger, 2), (std::vector<int>{250, 250}));
}

// A merge that starts tells nothing for its sampling period: two consoles already sending, the
// lower priority heard first, and the transmitter must never get its look.
TEST_F(Merger, TheSamplingPeriodKeepsALowerPriorityFromFlashing) {
  merger.StartSampling(T0);
  EXPECT_FALSE(Receive(A, 100, 1, Slots({50}), T0 + 10ms));
  EXPECT_FALSE(Receive(B, 200, 1, Slots({250}), T0 + 900ms));
  EXPECT_EQ(merger.NextExpiry(), T0 + net::SourceMerger::SamplingPeriod);
  EXPECT_TRUE(merger.Expire(T0 + 1500ms));
  EXPECT_FALSE(merger.Sampling());
  EXPECT_EQ(merger.Levels()[0], 250);
  // A source that comes later counts at once.
  EXPECT_TRUE(Receive(C, 200, 1, Slots({255}), T0 + 2s));
}

TEST_F(Merger, ASamplingPeriodWithNoSourceEndsWithoutAWord) {
  merger.StartSampling(T0);
  EXPECT_FALSE(merger.NextExpiry());                     // nothing to wake for
  EXPECT_TRUE(Receive(A, 100, 1, Slots({5}), T0 + 2s));  // after it: at once
}

// Sources lost together go together: the one of lower priority does not take over for the moment
// between their timeouts (ETC's settle time).
TEST_F(Merger, SourcesLostTogetherGoTogether) {
  ASSERT_TRUE(Receive(A, 90, 1, Slots({255}), T0));
  ASSERT_TRUE(Receive(B, 100, 1, Slots({0}), T0 + 100ms));
  // The network goes: A times out first; B has not been heard since, so A keeps its slots.
  EXPECT_EQ(merger.NextExpiry(), T0 + 2500ms);
  EXPECT_FALSE(merger.Expire(T0 + 2501ms));
  EXPECT_EQ(merger.SourceCount(), 2u);
  EXPECT_EQ(merger.NextExpiry(), T0 + 2600ms);  // B's own timeout settles it
  EXPECT_TRUE(merger.Expire(T0 + 2601ms));
  EXPECT_EQ(merger.SourceCount(), 0u);
  EXPECT_EQ(merger.Levels()[0], 0);  // B's look holds: A's full never showed
  EXPECT_EQ(events, (std::vector<std::string>{"+1", "+2", "-1", "-2"}));
}

TEST_F(Merger, ASourceLostWhileTheOthersSendGoesOnceTheyAreHeard) {
  ASSERT_TRUE(Receive(A, 100, 1, Slots({200}), T0));
  ASSERT_TRUE(Receive(B, 90, 1, Slots({20}), T0 + 2s));
  EXPECT_FALSE(merger.Expire(T0 + 2600ms));                  // A lost, B not heard since
  EXPECT_TRUE(Receive(B, 90, 2, Slots({20}), T0 + 2700ms));  // B is online: A goes
  EXPECT_EQ(merger.Levels()[0], 20);
}

// Against a model written from the rules, over many random sources and priorities, after each
// packet: each slot's level and source.
TEST(MergerModel, AgreesWithTheRulesSlotBySlot) {
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  struct Model {
    int priority = 0;
    std::vector<std::uint8_t> levels;
    std::optional<std::vector<std::uint8_t>> priorities;
    std::vector<int> changed;  // when each slot last changed, by a count of changes
  };
  for (int round = 0; round < 300; ++round) {
    net::SourceMerger merger(8, 2500ms);
    merger.SetLatestTakesPrecedence(true);
    std::vector<Model> sources;
    int changes = 0;
    std::array<int, 8> held{};  // a slot that nobody drives keeps its level
    std::array<int, 8> heldLatest{};
    const auto check = [&](const char* after) {
      // Without priorities per slot, E1.31's own rule: the highest priority takes the universe,
      // and a slot that none of its sources carries holds.
      const bool perSlot = std::any_of(sources.begin(), sources.end(),
                                       [](const Model& m) { return m.priorities.has_value(); });
      int top = -1;
      for (const Model& m : sources)
        top = std::max(top, m.priority);
      for (std::size_t slot = 0; slot < held.size(); ++slot) {
        int best = -1, level = held[slot], place = net::SourceMerger::NoSource;
        int bestLatest = -1, latest = heldLatest[slot], latestPlace = net::SourceMerger::NoSource;
        int when = -1;
        for (std::size_t s = 0; s < sources.size(); ++s) {
          const Model& m = sources[s];
          if (slot >= m.levels.size() || (!perSlot && m.priority != top)) continue;
          const int p =
              m.priorities ? (slot < m.priorities->size() ? (*m.priorities)[slot] : 0) : m.priority;
          if (m.priorities && p == 0) continue;  // it leaves the slot
          // The highest priority, then the highest level.
          if (best < 0 || p > best || (p == best && m.levels[slot] > level)) {
            best = p;
            level = m.levels[slot];
            place = static_cast<int>(s);
          }
          // The highest priority, then the latest change.
          if (bestLatest < 0 || p > bestLatest || (p == bestLatest && m.changed[slot] > when)) {
            bestLatest = p;
            when = m.changed[slot];
            latest = m.levels[slot];
            latestPlace = static_cast<int>(s);
          }
        }
        held[slot] = level;
        heldLatest[slot] = latest;
        ASSERT_EQ(merger.Levels()[slot], level)
            << "round " << round << " after " << after << ", slot " << slot;
        ASSERT_EQ(merger.Places()[slot], place)
            << "round " << round << " after " << after << ", slot " << slot;
        ASSERT_EQ(merger.LatestLevels()[slot], latest)
            << "latest: round " << round << " after " << after << ", slot " << slot;
        ASSERT_EQ(merger.LatestPlaces()[slot], latestPlace)
            << "latest: round " << round << " after " << after << ", slot " << slot;
      }
    };
    const std::size_t count = 1 + next(5);
    for (std::size_t s = 0; s < count; ++s) {
      Model m;
      m.priority = static_cast<int>(next(3) * 50);
      m.levels.resize(1 + next(8));
      for (auto& l : m.levels)
        l = static_cast<std::uint8_t>(next(4) * 60);
      const SourceKey key{static_cast<std::uint8_t>(s + 1)};
      for (std::size_t slot = 0; slot < m.levels.size(); ++slot)
        m.changed.push_back(++changes);
      sources.push_back(m);
      merger.Receive(key, static_cast<std::uint8_t>(m.priority), std::nullopt, m.levels, T0);
      check("levels");
      if (next(2) == 0) {
        std::vector<std::uint8_t> priorities(next(9));
        for (auto& p : priorities)
          p = static_cast<std::uint8_t>(next(3) * 100);  // 0, 100 or 200
        sources.back().priorities = priorities;
        merger.ReceivePriorities(key, std::nullopt, priorities, T0);
        check("priorities");
      }
    }
    // Sources change some of their levels: the latest change takes the slot among equals.
    for (int frame = 0; frame < 6; ++frame) {
      const std::size_t s = next(static_cast<std::uint32_t>(sources.size()));
      Model& m = sources[s];
      for (std::size_t slot = 0; slot < m.levels.size(); ++slot) {
        if (next(3) != 0) continue;
        const auto level = static_cast<std::uint8_t>(next(4) * 60);
        if (level != m.levels[slot]) m.changed[slot] = ++changes;
        m.levels[slot] = level;
      }
      merger.Receive(SourceKey{static_cast<std::uint8_t>(s + 1)},
                     static_cast<std::uint8_t>(m.priority), std::nullopt, m.levels, T0);
      check("a change");
    }
  }
}

struct Poll {
  const char* from;
  std::uint32_t poller;
  Clock::duration at;
  bool answered;
};

// A controller's polls are answered as often as it polls; a flood, a forged broadcast or
// multicast source and a flood of forged sources are not.
TEST(PollReplies, AnswerEachPollerAtMostOncePerIntervalAndNeverABroadcastSource) {
  net::PollReplies replies;
  const std::uint32_t console = 0xC0000201, desk = 0xC0000202;
  for (const Poll& poll : std::vector<Poll>{
           {"the first poll", console, 0s, true},
           {"again at once", console, 1s, false},
           {"another poller", desk, 1s, true},
           {"the console's next poll, 2.5 s on", console, 2500ms, true},
           {"limited broadcast", 0xFFFFFFFF, 3s, false},
           {"a multicast group", 0xEFFF0001, 3s, false},
           {"no address", 0, 3s, false},
       }) {
    EXPECT_EQ(replies.Answer(poll.poller, T0 + poll.at), poll.answered) << poll.from;
  }

  // Forged sources, each new: no more than a burst within an interval, whatever their number.
  int answered = 0;
  for (std::uint32_t forged = 0x0A000001; forged < 0x0A000001 + 1000; ++forged)
    answered += replies.Answer(forged, T0 + 10s) ? 1 : 0;
  EXPECT_EQ(answered, static_cast<int>(net::PollReplies::Burst));
  EXPECT_TRUE(replies.Answer(console, T0 + 12s));  // the next interval
}

// A storm: 14 consoles poll every millisecond among forged sources, each new, for a minute, and
// each answer is three datagrams. In no two seconds do more than Burst datagrams go out, and no
// console is answered twice within two seconds.
TEST(PollReplies, AStormKeepsBothLimitsOverEveryInterval) {
  net::PollReplies replies;
  std::vector<Clock::time_point> sent;
  std::map<std::uint32_t, Clock::time_point> last;
  std::uint32_t forged = 0x0A000001;
  for (auto at = 0ms; at < 60s; at += 1ms) {
    const std::uint32_t poller = at.count() % 3 == 0 ? forged++ : 0xC0000201 + at.count() % 14;
    if (!replies.Answer(poller, T0 + at, 3)) continue;
    if (last.count(poller) != 0) {
      ASSERT_GE(T0 + at - last[poller], net::PollReplies::Interval) << "poller " << poller;
    }
    last[poller] = T0 + at;
    sent.insert(sent.end(), 3, T0 + at);
  }
  ASSERT_GT(sent.size(), 600u);  // and answered all along
  for (std::size_t i = net::PollReplies::Burst; i < sent.size(); ++i)
    ASSERT_GE(sent[i] - sent[i - net::PollReplies::Burst], net::PollReplies::Interval) << i;
}

// A flood of new sources writes a few lines a second and one that counts the rest.
TEST(LineLimit, WritesAFewLinesEachSecondAndCountsTheRestForOneLineAtTheSecondsEnd) {
  LineLimit limit;
  int written = 0;
  for (int i = 0; i < 100; ++i)
    written += limit.Take(T0 + i * 1ms) ? 1 : 0;
  EXPECT_EQ(written, static_cast<int>(LineLimit::Lines));
  EXPECT_EQ(limit.TellAt(), T0 + 1s);
  EXPECT_EQ(limit.TakeLeftOut(), 100 - LineLimit::Lines);
  EXPECT_EQ(limit.TellAt(), std::nullopt);

  EXPECT_TRUE(limit.Take(T0 + 1s));  // the next second writes again
  EXPECT_TRUE(limit.Take(T0 + 5s));
  EXPECT_EQ(limit.TakeLeftOut(), 0u);
}

}  // namespace
