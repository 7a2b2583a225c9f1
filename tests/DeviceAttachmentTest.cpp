/*
 * Drives the main window through devices being plugged in, unplugged, refused or held elsewhere,
 * and checks which device it claims, what it writes and what it tells the user. The fixture
 * changes a simulated world, notifies the program and runs the event loop; only then are results
 * read. Table-driven scenarios cover fixed sequences step by step, single tests cover access,
 * titles and window states, and a random run checks the same invariants over many changes. Reports
 * are taken out as they are read, so each check sees only what is new.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "tests/support/FormFixture.h"
#include "window/UnitState.h"

namespace {

using testing_support::Disable;
using testing_support::Enable;
using testing_support::Report;
using testing_support::Size24;

constexpr const char* NotFound = "Device is not found!";

// The using declarations make these members public, because the scenarios act through free
// functions and lambdas that get only a reference to the fixture.
class DeviceAttachment : public testing_support::FormFixture {
 public:
  using FormFixture::boxes;
  using FormFixture::form;
  using FormFixture::NotifyAndProcess;
  using FormFixture::world;

  // Plugs in a transmitter (a name starting with T) or another HID device, without telling.
  void Add(const std::string& name) {
    const bool transmitter = name.front() == 'T';
    // A name used again replaces its entry, so `devices` describes the latest device plugged in
    // under it.
    devices[name] = transmitter ? Plug(name) : Plug(name, 0x046D, 0xC31C);
  }
  // The entry stays in `devices`, so that reports wrongly written to an unplugged device would
  // still be found by name. A name that was never added throws from at().
  void Remove(const std::string& name) { Unplug(devices.at(name)); }
  void Start() {
    ShowForm();
    ProcessEvents();
  }
  // Matches by identity rather than by pointer. "unknown" means that the form holds something that
  // is not in `devices`; no test expects it, so it shows up as a failure.
  std::string Held() const {
    for (const auto& [name, info] : devices) {
      if (form->Attachment.HidDevice != nullptr &&
          form->Attachment.HidDevice->Info().Identity == info.Identity) {
        return name;
      }
    }
    return form->Attachment.HidDevice == nullptr ? "none" : "unknown";
  }
  // Reports written to each device since the last call, by name.
  std::map<std::string, std::vector<Report>> TakeWritten() {
    // Devices without new reports are left out, so an expected empty map means that nothing was
    // written to any of them. The exchange empties the world's own list, which is what makes the
    // next call start afresh.
    std::map<std::string, std::vector<Report>> written;
    for (const auto& [name, info] : devices) {
      auto& reports = world.Written[info.Identity];
      if (!reports.empty()) written[name] = std::exchange(reports, {});
    }
    return written;
  }
  // Nothing reached a device other than a transmitter, nor a device after it was unplugged.
  void ExpectOnlyTransmittersTouched() {
    EXPECT_TRUE(world.WrittenWhileAbsent.empty());
    for (const std::string& identity : world.Opened) {
      const auto it = std::find_if(devices.begin(), devices.end(),
                                   [&](const auto& d) { return d.second.Identity == identity; });
      // The assertion leaves only this helper, not the test that called it; it also keeps the end
      // iterator from being dereferenced below.
      ASSERT_NE(it, devices.end());
      EXPECT_EQ(it->first.front(), 'T') << it->first << " was opened";
    }
  }

  // Every device added through Add, by name, whether or not it is still plugged in.
  std::map<std::string, device::HidDeviceInfo> devices;
};

// One action and what must follow it. `written` and `messages` hold only what this step caused,
// while `panelEnabled` and `held` are the state after it.
struct Step {
  const char* what;
  std::function<void(DeviceAttachment&)> act;
  std::map<std::string, std::vector<Report>> written;
  std::vector<std::string> messages;
  bool panelEnabled;
  std::string held;
};

// The steps share one fixture, so each begins in the state that the one before it left, and their
// order matters.
struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

const std::vector<Report> Announce = {Enable, Size24};
// Repeats the whole sequence, not each report: Times(2, Announce) is Enable, Size24, Enable,
// Size24.
std::vector<Report> Times(int n, const std::vector<Report>& reports) {
  std::vector<Report> all;
  for (int i = 0; i < n; ++i)
    all.insert(all.end(), reports.begin(), reports.end());
  return all;
}

// Acts: devices change, then the system tells the program, and the event loop runs.
std::function<void(DeviceAttachment&)> Change(std::vector<std::string> plug,
                                              std::vector<std::string> unplug = {}) {
  // Captured by value, as the function runs long after the argument lists are gone. All removals
  // and additions come before the single notification, so the program meets a swap as one change.
  return [plug, unplug](DeviceAttachment& t) {
    for (const auto& name : unplug)
      t.Remove(name);
    for (const auto& name : plug)
      t.Add(name);
    t.NotifyAndProcess();
  };
}
std::function<void(DeviceAttachment&)> StartWith(std::vector<std::string> present) {
  // The devices are there before the form is shown, so no notification is needed. They are added
  // in the order given, which the scenarios rely on.
  return [present](DeviceAttachment& t) {
    for (const auto& name : present)
      t.Add(name);
    t.Start();
  };
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

// DeviceAttachment is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class Scenarios : public DeviceAttachment, public testing::WithParamInterface<Scenario> {};

TEST_P(Scenarios, StepByStep) {
  std::size_t messagesSeen = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.what);
    step.act(*this);
    EXPECT_EQ(TakeWritten(), step.written);
    // Texts() keeps growing over the scenario, so each step compares only the tail. If the first
    // step shows one box, messagesSeen becomes 1 and the second step compares from index 1.
    const std::vector<std::string> texts = boxes.Texts();
    EXPECT_EQ(
        std::vector<std::string>(texts.begin() + static_cast<long>(messagesSeen), texts.end()),
        step.messages);
    messagesSeen = texts.size();
    EXPECT_EQ(form->Panel1->Enabled(), step.panelEnabled);
    EXPECT_EQ(Held(), step.held);
  }
  ExpectOnlyTransmittersTouched();
  for (const auto& box : boxes.Shown) {
    EXPECT_EQ(box.Title, "USB transmitter");
    EXPECT_EQ(box.Icon, testing_support::BoxIcon::None);
  }
}

// The expected counts all fit one announcement for each arrival that finds a transmitter, and one
// more when the number of devices changes. Starting with T1 and then K1 gives 2 + 1 = 3;
// unplugging K1 gives 0 + 1 = 1; swapping T1 for T2 in one pass leaves the number alone and gives
// 1 + 0 = 1.
INSTANTIATE_TEST_SUITE_P(
    DeviceAttachment, Scenarios,
    testing::Values(
        Scenario{"TransmitterAndOthersComingAndGoing",
                 {{"start with T1 then K1",
                   StartWith({"T1", "K1"}),
                   {{"T1", Times(3, Announce)}},
                   {},
                   true,
                   "T1"},
                  {"K1 unplugged", Change({}, {"K1"}), {{"T1", Announce}}, {}, true, "T1"},
                  {"K2 plugged in", Change({"K2"}), {{"T1", Times(2, Announce)}}, {}, true, "T1"},
                  {"nothing changed", Change({}), {}, {}, true, "T1"},
                  {"T1 unplugged", Change({}, {"T1"}), {}, {NotFound}, false, "none"},
                  {"T3 plugged in", Change({"T3"}), {{"T3", Times(2, Announce)}}, {}, true, "T3"}}},
        // Each arrival sees only the devices listed before it: the other device's arrival finds no
        // transmitter to claim and announces nothing.
        Scenario{"TransmitterListedAfterAnotherDevice",
                 {{"start with K1 then T1",
                   StartWith({"K1", "T1"}),
                   {{"T1", Times(2, Announce)}},
                   {},
                   true,
                   "T1"}}},
        Scenario{"HeldOneUnpluggedAndAnotherDeviceArrivingInOnePass",
                 {{"start", StartWith({"T1"}), {{"T1", Times(2, Announce)}}, {}, true, "T1"},
                  {"T1 out and K1 in", Change({"K1"}, {"T1"}), {}, {NotFound}, false, "none"},
                  {"a fader moved",
                   [](DeviceAttachment& fixture) { fixture.form->ScrollBar2->SetPosition(0); },
                   {},
                   {},
                   false,
                   "none"}}},
        Scenario{"NoHidDeviceAtAll",
                 {{"start", StartWith({}), {}, {NotFound}, false, "none"},
                  {"K1 plugged in", Change({"K1"}), {}, {NotFound}, false, "none"},
                  {"K1 unplugged", Change({}, {"K1"}), {}, {NotFound}, false, "none"},
                  {"nothing changed", Change({}), {}, {}, false, "none"},
                  {"T1 plugged in", Change({"T1"}), {{"T1", Times(2, Announce)}}, {}, true, "T1"}}},
        Scenario{"TwoTransmitters",
                 {{"start", StartWith({"T1", "T2"}), {{"T1", Times(3, Announce)}}, {}, true, "T1"},
                  {"T1 unplugged", Change({}, {"T1"}), {{"T2", Announce}}, {}, true, "T2"},
                  {"T2 unplugged", Change({}, {"T2"}), {}, {NotFound}, false, "none"}}},
        Scenario{
            "HeldOneSwappedInOnePass",
            {{"start", StartWith({"T1"}), {{"T1", Times(2, Announce)}}, {}, true, "T1"},
             {"T1 out and T2 in", Change({"T2"}, {"T1"}), {{"T2", Announce}}, {}, true, "T2"}}},
        Scenario{"PluggedInWhileTheBoxIsOpen",
                 {{"start with none, T1 plugged in during the box",
                   [](DeviceAttachment& fixture) {
                     // Set before Start, because the box opens during it. The arrival is thus
                     // notified while the box is still up, and one step must show both the message
                     // and the announcements.
                     fixture.boxes.WhileOpen = [&fixture] {
                       fixture.Add("T1");
                       fixture.world.Notify();
                     };
                     fixture.Start();
                   },
                   {{"T1", Times(2, Announce)}},
                   {NotFound},
                   true,
                   "T1"}}},
        Scenario{"TransmitBoxUnchecked",
                 {{"start", StartWith({}), {}, {NotFound}, false, "none"},
                  {"box unchecked, T1 plugged in",
                   [](DeviceAttachment& fixture) {
                     // Unchecked before T1 arrives, so each of the two announcements is a lone
                     // Disable, with no packet size after it.
                     fixture.form->CheckBox1->SetChecked(false);
                     Change({"T1"})(fixture);
                   },
                   {{"T1", {Disable, Disable}}},
                   {},
                   true,
                   "T1"}}},
        Scenario{"NoDeviceServices",
                 {{"start",
                   [](DeviceAttachment& fixture) {
                     // Must be set before the form starts. Unlike a start that finds no device,
                     // this shows no box and leaves the panel enabled, though nothing is held and
                     // fader moves write nothing.
                     fixture.world.ServicesAvailable = false;
                     StartWith({"T1"})(fixture);
                   },
                   {},
                   {},
                   true,
                   "none"},
                  {"a fader moved",
                   [](DeviceAttachment& fixture) { fixture.form->ScrollBar2->SetPosition(0); },
                   {},
                   {},
                   true,
                   "none"}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DeviceAttachment, AFaderMoveReachesTheHeldTransmitter) {
  Add("T1");
  Start();
  // Discards the announcements of the start, so that only the fader's report is compared.
  TakeWritten();
  // The level is 255 less the position: 255 - 55 = 200. ScrollBar2 drives channel byte 0, so
  // ScrollBar6 drives 4.
  form->ScrollBar6->SetPosition(55);
  EXPECT_EQ(TakeWritten()["T1"], std::vector<Report>{testing_support::Bytes({0, 0x08, 0x04, 200})});
}

TEST_F(DeviceAttachment, ClosingTheWindowWhileTransmittingSendsNothing) {
  Add("T1");
  Start();
  TakeWritten();
  // Closing must send nothing even with the box checked; were it unchecked, the test would not
  // cover a window that is transmitting.
  ASSERT_TRUE(form->CheckBox1->Checked());
  EXPECT_TRUE(CloseWindow());
  ProcessEvents();
  // Destroys the form here, so that a report sent from its destructor would be caught by the
  // checks below.
  form.reset();
  EXPECT_TRUE(TakeWritten().empty());
  EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(DeviceAttachment, ATransmitterThatRefusesAccessIsClaimedToldOnceAndTriedAgainEachWrite) {
  const std::string refused =
      "Access to the transmitter at /dev/T1 was refused, so nothing reaches it. Give this user "
      "access to the transmitter.";
  Add("T1");
  // The device just added is the last one in Present. It is changed before Start, so the very
  // first write already meets the refusal.
  world.Present.back().AcceptsOpen = false;
  Start();
  ProcessEvents();
  EXPECT_EQ(Held(), "T1");
  EXPECT_TRUE(form->Panel1->Enabled());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{refused});  // once, for all the announcements
  // Another write is refused, and the count of boxes must stay at one.
  form->ScrollBar2->SetPosition(253);
  ProcessEvents();
  EXPECT_EQ(boxes.Shown.size(), 1u);
  EXPECT_TRUE(TakeWritten().empty());

  world.Present.back().AcceptsOpen = true;
  // No notification is sent: the fader's own write has to try the device again. Position 254 gives
  // level 255 - 254 = 1.
  form->ScrollBar2->SetPosition(254);
  EXPECT_EQ(TakeWritten()["T1"], std::vector<Report>{testing_support::Bytes({0, 0x08, 0, 1})});
  // The earlier refusals left no entry, so the single one is the attempt that succeeded.
  EXPECT_EQ(world.Opened.size(), 1u);
  EXPECT_EQ(world.LengthQueries, 1);  // the description is fetched once

  // A new claim tells again.
  Remove("T1");
  // Processed before T1 returns, so that the program gives up its claim; this shows the "not
  // found" box, the second of the three texts.
  NotifyAndProcess();
  devices["T1"] = Plug("T1");
  world.Present.back().AcceptsOpen = false;
  NotifyAndProcess();
  ProcessEvents();
  EXPECT_EQ(boxes.Texts().back(), refused);
  EXPECT_EQ(boxes.Texts().size(), 3u);  // with "Device is not found!" between
}

// After the box, the title keeps telling why nothing reaches a transmitter, until one does.
TEST_F(DeviceAttachment, TheTitleSaysWhatTheWindowWaitsFor) {
  const std::string title = "USB transmitter";
  Start();
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{NotFound});
  EXPECT_EQ(form->Caption(), title + " \u2014 waiting for a transmitter");

  Add("T1");
  // The device is present but cannot be claimed, so the title must differ from the one for no
  // transmitter at all.
  world.Present.back().HeldElsewhere = true;
  NotifyAndProcess();
  EXPECT_EQ(Held(), "none");
  EXPECT_EQ(form->Caption(),
            title + " \u2014 waiting for the transmitter that another instance holds");

  // Both flags change before one notification, so the window goes straight from waiting for
  // another holder to holding a transmitter that refuses access.
  world.Present.back().HeldElsewhere = false;
  world.Present.back().AcceptsOpen = false;
  NotifyAndProcess();  // as when the holder lets go
  EXPECT_EQ(Held(), "T1");
  EXPECT_EQ(form->Caption(), title + " \u2014 no access to the transmitter");
  // A refused write must leave the title as it is.
  form->ScrollBar2->SetPosition(254);
  EXPECT_EQ(form->Caption(), title + " \u2014 no access to the transmitter");

  // Again without a notification: the title is cleared by the write that gets through, with level
  // 255 - 253 = 2.
  world.Present.back().AcceptsOpen = true;
  form->ScrollBar2->SetPosition(253);
  EXPECT_EQ(TakeWritten()["T1"].back(), testing_support::Bytes({0, 0x08, 0, 2}));
  EXPECT_EQ(form->Caption(), title);
}

// Shows the form minimised instead of through Start. The transmitter is announced twice as in a
// usual start, although the fader events are still off and PacketSize is still 0; both are set
// only once the window is restored.
TEST_F(DeviceAttachment, AMinimisedStartAnnouncesBeforeTheFirstActivation) {
  Add("T1");
  CreateForm().Show(toolkit::TShowState::Minimized);
  ProcessEvents();
  EXPECT_EQ(TakeWritten()["T1"], Times(2, Announce));
  EXPECT_FALSE(window::FaderEventsEnabled);
  EXPECT_EQ(window::PacketSize, 0);

  RestoreWindow();
  ProcessEvents();
  EXPECT_EQ(window::PacketSize, 24);
  EXPECT_TRUE(window::FaderEventsEnabled);
}

TEST_F(DeviceAttachment, AHotplugStormOnlyEverReachesTheHeldTransmitter) {
  // Fixed, and named in the trace, so that a failing run can be repeated with the same standard
  // library.
  constexpr unsigned seed = 1204;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int plugIns = 0;
  const auto plugSomething = [&] {
    const bool transmitter = std::bernoulli_distribution(0.5)(random);
    // The counter makes each name new, and it begins at 1, so none collides with the T0 added
    // below.
    Add((transmitter ? "T" : "K") + std::to_string(++plugIns));
  };
  Add("T0");
  Start();

  for (int pass = 0; pass < 2000; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    // Of the ten values, 0 to 3 unplug a device, 4 to 7 plug one in, 8 plugs one in during a box,
    // and 9 only notifies. With nothing present, 0 to 3 fall through to plugging in.
    const int action = std::uniform_int_distribution<int>(0, 9)(random);
    if (action < 4 && !world.Present.empty()) {
      const auto index =
          std::uniform_int_distribution<std::size_t>(0, world.Present.size() - 1)(random);
      // Chosen by position, so erased from the world directly and not by name through Remove; the
      // entry in `devices` remains for Held and TakeWritten.
      world.Present.erase(world.Present.begin() + static_cast<long>(index));
    } else if (action < 8) {
      plugSomething();
    } else if (action == 8) {
      // Takes effect only if this pass opens a box, and is cleared after the pass so that it
      // cannot fire in a later one.
      boxes.WhileOpen = [&] {
        plugSomething();
        world.Notify();
      };
    }
    // Drops earlier reports, such as those of the start before the first pass, so that `written`
    // below belongs to this pass alone.
    TakeWritten();
    NotifyAndProcess();
    boxes.WhileOpen = nullptr;

    const auto written = TakeWritten();
    const std::string held = Held();
    // Worked out after the events ran, since a box in this pass may have plugged in another
    // device.
    const bool transmitterPresent =
        std::any_of(world.Present.begin(), world.Present.end(),
                    [](const auto& d) { return d.Info.VendorID == 0x04B4; });
    ASSERT_EQ(held != "none", transmitterPresent);
    ASSERT_EQ(form->Panel1->Enabled(), transmitterPresent);
    // At most one device may be written to in a pass, and it must be the one held at its end, even
    // when the held one was just unplugged and another took over.
    ASSERT_TRUE(written.empty() || (written.size() == 1 && written.begin()->first == held));
    ASSERT_TRUE(world.WrittenWhileAbsent.empty());
  }
  ExpectOnlyTransmittersTouched();
}

}  // namespace
