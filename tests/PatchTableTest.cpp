#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "node/PatchTable.h"

// The patch table alone: its ports are a record, with no network and no device.
namespace {

const device::HidDeviceInfo A{"id-a", 0x04B4, 0xF23F, "/dev/hidraw0", "1-1", "S-A"};
const device::HidDeviceInfo B{"id-b", 0x04B4, 0xF23F, "/dev/hidraw1", "1-2", "S-B"};

Patch P(const std::string& text) {
  return *ParsePatch(text, true);
}

struct Record final : PatchTable::Ports {
  std::vector<std::string> done;
  bool routes = true;
  void Open(const PatchTable::Entry& e, const PatchTable::Entry* after) override {
    done.push_back("open " + e.Patch.Text() + (after ? " after " + after->Patch.Text() : ""));
  }
  void Close(const PatchTable::Entry& e) override { done.push_back("close " + e.Patch.Text()); }
  void Configure(const PatchTable::Entry& e) override {
    done.push_back("configure " + e.Patch.Text());
  }
  bool Routed() override {
    done.push_back("routed");
    return routes;
  }
};

struct Table {
  explicit Table(std::vector<Patch> options, std::vector<Patch> kept = {},
                 std::vector<device::HidDeviceInfo> present = {A, B},
                 PatchTable::Settings settings = {}, PatchTable::Settings keptByRun = {})
      : table(ports, {std::move(options), std::move(kept),
                      [this](const std::vector<Patch>& patches) {
                        std::string text;
                        for (const Patch& p : patches)
                          text += p.Text() + ";";
                        keptText.push_back(text);
                        return keepRefusal;
                      },
                      [this](const std::string& line) { lines.push_back(line); },
                      std::move(settings), std::move(keptByRun),
                      [this](const PatchTable::Settings& s) {
                        keptNow = s;
                        return std::string();
                      }}) {
    table.Start(present);
  }
  std::vector<std::string> Patches() const {
    std::vector<std::string> patches;
    for (const auto& e : table.Entries())
      patches.push_back(e.Patch.Text() + (e.Kept ? " kept" : ""));
    return patches;
  }
  Record ports;
  std::vector<std::string> keptText;
  PatchTable::Settings keptNow;
  std::vector<std::string> lines;
  std::string keepRefusal;
  PatchTable table;
};

struct StartCase {
  const char* name;
  std::vector<std::string> options, kept;
  std::vector<std::string> entries, replaced;
};

TEST(PatchTable, StartsWithTheKeptPatchesInThePlaceOfTheOptionsThatNameTheirTransmitter) {
  const StartCase cases[] = {
      {"options alone", {"1-1=sacn:1", "1-2=artnet:0"}, {}, {"1-1=sacn:1", "1-2=artnet:0"}, {}},
      {"a kept patch for the same words",
       {"1-1=sacn:1", "1-2=sacn:2"},
       {"1-1=sacn:5"},
       {"1-1=sacn:5 kept", "1-2=sacn:2"},
       {"1-1=sacn:1"}},
      // The option names the transmitter by its serial number, the kept patch by its port.
      {"two names for one transmitter",
       {"S-A=sacn:1"},
       {"1-1=sacn:7"},
       {"1-1=sacn:7 kept"},
       {"S-A=sacn:1"}},
      {"a kept patch that took the transmitter off the network",
       {"1-2=sacn:1"},
       {"1-2="},
       {},
       {"1-2=sacn:1"}},
      {"a kept patch for a transmitter the options do not name",
       {"1-1=sacn:1"},
       {"1-2=artnet:3"},
       {"1-2=artnet:3 kept", "1-1=sacn:1"},
       {}},
  };
  for (const StartCase& c : cases) {
    std::vector<Patch> options, kept;
    for (const auto& o : c.options)
      options.push_back(P(o));
    for (const auto& k : c.kept)
      kept.push_back(P(k));
    Table t(options, kept);
    EXPECT_EQ(t.Patches(), c.entries) << c.name;
    EXPECT_EQ(t.table.Replaced(), c.replaced) << c.name;
    EXPECT_EQ(t.ports.done.size(), c.entries.size()) << c.name;  // a port for each entry
  }
}

// Asked in turn, each with what the table holds and keeps after it.
struct Step {
  const char* name;
  std::string patch;
  std::string refused;  // empty: applied
  std::vector<std::string> entries;
  // What the ports were asked, in order: the new port opens before the old one closes, so that
  // it learns what the old one lit.
  std::vector<std::string> done;
  std::string kept;  // what was kept, after it
};

TEST(PatchTable, AppliesReplacesAndTakesAwayByTheTransmitterWhateverItIsCalled) {
  Table t({P("1-1=sacn:1")});
  t.table.Claimed(t.table.Entries().front().Key, A);
  t.ports.done.clear();
  const auto claim = [&t](PatchTable::Id key) {
    t.table.Claimed(key, A);
    std::erase_if(t.ports.done, [](const std::string& d) { return d.starts_with("configure"); });
  };
  const Step steps[] = {
      {"a new patch for the other transmitter",
       "1-2=sacn:2",
       "",
       {"1-1=sacn:1", "1-2=sacn:2 kept"},
       {"open 1-2=sacn:2", "routed"},
       "1-2=sacn:2;"},
      // By its serial number: the patch that drives it gives way, and its look is known.
      {"the driven transmitter by another name",
       "S-A=artnet:0",
       "",
       {"1-2=sacn:2 kept", "1-1=artnet:0 kept"},
       {"open 1-1=artnet:0 after 1-1=sacn:1", "close 1-1=sacn:1", "routed"},
       "1-2=sacn:2;1-1=artnet:0;"},
      // Not claimed yet, so the new one has no look to take over.
      {"a waiting patch replaced",
       "hidraw1=sacn:3",
       "",
       {"1-1=artnet:0 kept", "1-2=sacn:3 kept"},
       {"open 1-2=sacn:3", "close 1-2=sacn:2", "routed"},
       "1-2=sacn:3;1-1=artnet:0;"},
      {"taken away",
       "1-2=",
       "",
       {"1-1=artnet:0 kept"},
       {"close 1-2=sacn:3", "routed"},
       "1-2=;1-1=artnet:0;"},
      {"no such transmitter",
       "9-9=sacn:1",
       "no transmitter is plugged in at \"9-9\".",
       {"1-1=artnet:0 kept"},
       {},
       "1-2=;1-1=artnet:0;"},
  };
  for (const Step& step : steps) {
    t.ports.done.clear();
    const auto answer = t.table.Apply(P(step.patch), {A, B}, "from the page");
    EXPECT_EQ(answer.Refused, step.refused) << step.name;
    EXPECT_EQ(t.Patches(), step.entries) << step.name;
    EXPECT_EQ(t.ports.done, step.done) << step.name;
    EXPECT_EQ(t.keptText.empty() ? "" : t.keptText.back(), step.kept) << step.name;
    for (const auto& e : t.table.Entries()) {
      if (e.Patch.DeviceId == "1-1") claim(e.Key);
    }
  }
  EXPECT_EQ(t.lines.back(),
            "patched from the page: the transmitter at USB port 1-2 takes nothing.");
}

TEST(PatchTable, KeepsItsIdentitiesWhateverIsTakenAwayBeforeThem) {
  Table t({P("1-1=sacn:1"), P("1-2=sacn:2")});
  const PatchTable::Id second = t.table.Entries()[1].Key;
  t.table.Apply(P("1-1="), {A, B}, "from the page");
  ASSERT_NE(t.table.Find(second), nullptr);
  EXPECT_EQ(t.table.Find(second)->Patch.Text(), "1-2=sacn:2");
}

TEST(PatchTable, KnowsAnUnpluggedTransmitterUntilItIsBackOrItsPatchGoes) {
  Table t({P("S-A=sacn:1")});
  const PatchTable::Id key = t.table.Entries().front().Key;
  EXPECT_EQ(t.table.Taking(A), &t.table.Entries().front());  // waits for it, by its serial
  t.table.Claimed(key, A);
  t.table.Released(key);  // unplugged
  const PatchTable::Entry& entry = t.table.Entries().front();
  EXPECT_FALSE(entry.Claimed);
  ASSERT_TRUE(entry.Transmitter);
  EXPECT_EQ(entry.Transmitter->Serial, "S-A");  // still shown as it was
  // Back, under a new identity, at another port: the patch names it by its serial still.
  const device::HidDeviceInfo back{"id-a2", 0x04B4, 0xF23F, "/dev/hidraw4", "1-3", "S-A"};
  EXPECT_EQ(t.table.Taking(back), &entry);
  t.table.Claimed(key, back);
  EXPECT_TRUE(t.table.Entries().front().Claimed);
  EXPECT_EQ(t.table.Entries().front().Transmitter->Port, "1-3");
  EXPECT_EQ(t.table.Taking(B), nullptr);
}

TEST(PatchTable, SaysWhenAPatchHoldsButCannotBeKept) {
  Table t({});
  t.keepRefusal = "the state folder is read-only";
  const auto answer = t.table.Apply(P("1-1=sacn:4"), {A}, "from the page");
  EXPECT_TRUE(answer.Refused.empty());
  EXPECT_FALSE(answer.Kept);
  EXPECT_EQ(t.Patches(), std::vector<std::string>{"1-1=sacn:4 kept"});
  EXPECT_EQ(t.lines.back(),
            "the patch holds, but cannot be kept for the next run: the state folder is read-only");
  t.ports.routes = false;
  EXPECT_EQ(t.table.Apply(P("1-1=sacn:5"), {A}, "from the page").Refused,
            "a port for the new universe cannot be had.");
}

PortSettings Fading(int after) {
  PortSettings s;
  s.Loss = {port::Loss::Then::Zero, std::chrono::seconds(after), std::chrono::seconds(2)};
  return s;
}

// A transmitter's settings go with the transmitter, by whatever name, and the kept ones take the
// place of the options'.
TEST(PatchTable, KeepsEachTransmittersSettingsByAnyOfItsNames) {
  Table t({P("1-1=sacn:1"), P("S-B=sacn:2")}, {}, {A, B}, {{"*", Fading(9)}, {"1-1", Fading(1)}},
          {{"1-1", Fading(3)}});
  const auto& first = t.table.Entries()[0];
  const auto& second = t.table.Entries()[1];
  EXPECT_EQ(t.table.SettingsOf(first), Fading(3));   // kept over the option's
  EXPECT_EQ(t.table.SettingsOf(second), Fading(9));  // every transmitter's
  // Set from the page by its port path: the entry that names it by its serial gets them once it
  // has claimed it, and they are kept by its port path.
  t.table.Claimed(second.Key, B);
  t.ports.done.clear();
  const auto answer = t.table.Configure("1-2", Fading(5), {A, B}, "from the page");
  EXPECT_TRUE(answer.Refused.empty());
  EXPECT_EQ(t.table.SettingsOf(t.table.Entries()[1]), Fading(5));
  EXPECT_EQ(t.ports.done, std::vector<std::string>{"configure S-B=sacn:2"});
  EXPECT_EQ(t.keptNow.back().first, "1-2");
  EXPECT_EQ(t.lines.back(),
            "set from the page: the transmitter at USB port 1-2 holds 5 s, then fades to 0 over "
            "2 s.");
  EXPECT_FALSE(t.table.Configure("9-9", Fading(1), {A, B}, "from the page").Refused.empty());
}

}  // namespace
