#include <gtest/gtest.h>

#include <vector>

#include "tests/support/FormFixture.h"
#include "window/UnitState.h"

namespace {

using testing_support::LevelReport;
using testing_support::Report;

// The window with a recording transmitter, fed by the network as the program wires it.
class NetworkInput : public testing_support::RecorderFixture {
 protected:
  // Every slot from the merge's first source.
  static std::span<const std::uint8_t> Places() {
    static const std::array<std::uint8_t, dmx::Channels> first{};
    return first;
  }
  void Frame(std::initializer_list<std::pair<int, int>> levels) {
    for (const auto& [channel, level] : levels)
      frame[static_cast<std::size_t>(channel - 1)] = static_cast<std::uint8_t>(level);
    form->NetworkLevels(net::Protocol::Sacn, frame, Places(), true);
  }
  int Level(int channel) { return form->ChannelBuffer()[static_cast<std::size_t>(channel)]; }
  // What the column shows: the fader's level and the value box.
  std::pair<int, std::string> Shown(int column) {
    for (toolkit::TScrollBar* fader : Faders()) {
      if (fader->Tag != column) continue;
      for (std::size_t i = 0; i < form->Panel1->ControlCount(); ++i) {
        auto* edit = toolkit::ControlAs<toolkit::TEdit>(form->Panel1->Controls(i));
        if (edit != nullptr && edit->Tag == column) {
          return {window::LevelOfPosition(fader->Position()), edit->Text()};
        }
      }
    }
    return {};
  }
  std::vector<toolkit::TScrollBar*> Faders() {
    std::vector<toolkit::TScrollBar*> faders;
    for (std::size_t i = 0; i < form->Panel1->ControlCount(); ++i) {
      auto* bar = toolkit::ControlAs<toolkit::TScrollBar>(form->Panel1->Controls(i));
      if (bar != nullptr && bar->Tag > 0) faders.push_back(bar);
    }
    return faders;
  }

  dmx::Levels frame{};
};

TEST_F(NetworkInput, AFrameSetsStoresShowsAndSendsOnlyTheChannelsThatChanged) {
  Frame({{1, 255}, {3, 7}, {17, 200}, {512, 1}});
  EXPECT_EQ(device.Writes, (std::vector<Report>{LevelReport(0, 255), LevelReport(2, 7),
                                                LevelReport(16, 200), LevelReport(511, 1)}));
  EXPECT_EQ(Level(1), 255);
  EXPECT_EQ(Level(512), 1);
  EXPECT_EQ(Shown(1), std::pair(255, std::string("255")));
  EXPECT_EQ(Shown(3), std::pair(7, std::string("7")));
  EXPECT_EQ(Shown(2), std::pair(0, std::string("0")));

  device.Writes.clear();
  Frame({{3, 8}});  // the rest as before
  EXPECT_EQ(device.Writes, std::vector<Report>{LevelReport(2, 8)});

  // Paging shows what was received; Transmit, the packet size and the block stay the operator's.
  device.Writes.clear();
  form->ScrollBar1->SetPosition(1);
  EXPECT_EQ(Shown(1), std::pair(200, std::string("200")));
  EXPECT_TRUE(device.Writes.empty());
  EXPECT_EQ(window::PacketSize, 24);
  EXPECT_EQ(form->ScrollBar10->Position(), 23);
  EXPECT_TRUE(form->CheckBox1->Checked());
  EXPECT_FALSE(Faders()[9]->Enabled()) << "channel 26 stays outside the packet";
}

TEST_F(NetworkInput, TheLatestTakesPrecedenceBetweenTheOperatorAndTheNetwork) {
  Frame({{5, 100}});
  Faders()[4]->SetPosition(window::PositionOfLevel(50));  // the operator pulls channel 5 down
  device.Writes.clear();

  Frame({{6, 1}});  // channel 5 unchanged on the network: the operator's level stays
  EXPECT_EQ(Level(5), 50);
  EXPECT_EQ(Shown(5), std::pair(50, std::string("50")));
  EXPECT_EQ(device.Writes, std::vector<Report>{LevelReport(5, 1)});

  Frame({{5, 101}});
  EXPECT_EQ(Level(5), 101);
  EXPECT_EQ(device.Writes.back(), LevelReport(4, 101));
}

// sACN is input 0 and Art-Net input 1, as the program wires them.
TEST_F(NetworkInput, ALostProtocolDropsOutWhileAnotherSendsAndTheLastLookHoldsOnceNoneIsLeft) {
  dmx::Levels sacn{};
  dmx::Levels artnet{};
  sacn[0] = 200;
  artnet[0] = 50;
  artnet[1] = 9;
  form->NetworkLevels(net::Protocol::Sacn, sacn, Places(), true);
  form->NetworkLevels(net::Protocol::ArtNet, artnet, Places(), true);
  EXPECT_EQ(Level(1), 200);
  device.Writes.clear();

  form->NetworkLevels(net::Protocol::Sacn, sacn, Places(),
                      false);  // every sACN source lost; its universe holds 200
  EXPECT_EQ(Level(1), 50);
  EXPECT_EQ(device.Writes, std::vector<Report>{LevelReport(0, 50)});

  form->NetworkLevels(net::Protocol::ArtNet, artnet, Places(),
                      false);  // and Art-Net's: nothing is left to follow
  EXPECT_EQ(Level(1), 50);
  EXPECT_EQ(Level(2), 9);
  device.Writes.clear();

  sacn[0] = 3;  // a new sACN source alone decides again
  form->NetworkLevels(net::Protocol::Sacn, sacn, Places(), true);
  EXPECT_EQ(Level(1), 3);
  EXPECT_EQ(Level(2), 0);
  EXPECT_EQ(device.Writes, (std::vector<Report>{LevelReport(0, 3), LevelReport(1, 0)}));
}

TEST_F(NetworkInput, WithoutTransmittingOrWithoutATransmitterLevelsAreStoredAndShownOnly) {
  form->CheckBox1->SetChecked(false);
  device.Writes.clear();
  Frame({{2, 42}});
  EXPECT_TRUE(device.Writes.empty());
  EXPECT_EQ(Shown(2), std::pair(42, std::string("42")));

  form->CheckBox1->SetChecked(true);
  form->Attachment.HidDevice = nullptr;
  Frame({{2, 43}});
  EXPECT_EQ(Level(2), 43);
  EXPECT_EQ(Shown(2), std::pair(43, std::string("43")));
}

class NetworkClaim : public testing_support::FormFixture {};

TEST_F(NetworkClaim, ANewlyClaimedTransmitterGetsEveryLevelThatIsNotZeroAfterItsAnnouncement) {
  CreateForm().Attachment.ReceiversOn = true;
  form->Show(toolkit::TShowState::Normal);
  form->Port.SetLevel(1, 9);
  form->Port.SetLevel(300, 255);
  const auto info = Plug("T1");
  ProcessEvents();
  // The end of the pass announces once more, and sends no levels again: the device has them.
  EXPECT_EQ(WrittenTo(info),
            (std::vector<Report>{testing_support::Enable, testing_support::Size24,
                                 LevelReport(0, 9), LevelReport(299, 255), testing_support::Enable,
                                 testing_support::Size24}));

  // Without receivers, a claim announces only, as it always has.
  Unplug(info);
  NotifyAndProcess();
  form->Attachment.ReceiversOn = false;
  const auto second = Plug("T2");
  NotifyAndProcess();
  EXPECT_EQ(WrittenTo(second),
            (std::vector<Report>{testing_support::Enable, testing_support::Size24,
                                 testing_support::Enable, testing_support::Size24}));
}

}  // namespace
