#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "device/linux/LinuxHidBackend.h"
#include "device/linux/ReportDescriptor.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/FormFixture.h"
#include "window/Unit1.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::FakeSysfs;

const Bytes TransmitterDescriptor = FakeSysfs::TransmitterDescriptor();
// A boot keyboard: 8 bytes in, 5 LED bits and 3 bits of padding out.
const Bytes KeyboardDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25,
    0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01,
    0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x26,
    0xFF, 0x00, 0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00, 0xC0};

struct DescriptorCase {
  const char* name;
  Bytes descriptor;
  std::size_t length;
};
void PrintTo(const DescriptorCase& param, std::ostream* out) {
  *out << param.name;
}

class Descriptor : public testing::TestWithParam<DescriptorCase> {};

TEST_P(Descriptor, GivesTheOutputReportLength) {
  // Exactly the bytes given, so that AddressSanitizer sees any read past them.
  const auto copy = std::make_unique<std::uint8_t[]>(GetParam().descriptor.size());
  std::copy(GetParam().descriptor.begin(), GetParam().descriptor.end(), copy.get());
  EXPECT_EQ(device::OutputReportByteLength({copy.get(), GetParam().descriptor.size()}),
            GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    ReportDescriptor, Descriptor,
    testing::Values(
        DescriptorCase{"Transmitter", TransmitterDescriptor, 4},
        DescriptorCase{"BootKeyboard", KeyboardDescriptor, 2},
        DescriptorCase{"NumberedReportsTakeTheLargest",
                       {0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0x91, 0x02, 0x85, 0x02,
                        0x95, 0x05, 0x91, 0x02, 0x85, 0x01, 0x95, 0x01, 0x91, 0x02},
                       6},
        DescriptorCase{"PushAndPop",
                       {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x10, 0x91, 0x02, 0xB4, 0x91, 0x02},
                       21},
        DescriptorCase{"BitsRoundUpToBytes", {0x75, 0x01, 0x95, 0x03, 0x91, 0x02}, 2},
        DescriptorCase{"FourByteData", {0x77, 0x08, 0x00, 0x00, 0x00, 0x95, 0x03, 0x91, 0x02}, 4},
        DescriptorCase{"LongItemSkipped",
                       {0xFE, 0x02, 0x10, 0x91, 0x02, 0x75, 0x08, 0x95, 0x03, 0x91, 0x02},
                       4},
        DescriptorCase{"InputOnly", {0x75, 0x08, 0x95, 0x03, 0x81, 0x02}, 0},
        DescriptorCase{"Empty", {}, 0},
        DescriptorCase{"TruncatedItem", {0x75, 0x08, 0x95, 0x03, 0x91, 0x02, 0x26, 0xFF}, 0},
        DescriptorCase{
            "TruncatedLongItem", {0x75, 0x08, 0x95, 0x03, 0x91, 0x02, 0xFE, 0x05, 0x10}, 0},
        DescriptorCase{"PopWithoutPush", {0x75, 0x08, 0x95, 0x03, 0x91, 0x02, 0xB4}, 0},
        DescriptorCase{"PushBeyondTheStack", {0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0x91, 0x02}, 0},
        DescriptorCase{"ReportIDZero", {0x85, 0x00, 0x75, 0x08, 0x95, 0x03, 0x91, 0x02}, 0},
        DescriptorCase{
            "HugeReportCount", {0x75, 0x80, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x91, 0x02}, 0},
        DescriptorCase{"ReportLongerThanTheKernelTakes",
                       {0x75, 0xFF, 0x96, 0x00, 0x30, 0x91, 0x02, 0x91, 0x02, 0x91, 0x02},
                       0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(LinuxListing, ListsGoodEntriesFromSysfsAndSkipsBrokenOnes) {
  FakeSysfs tree;
  const std::string transmitter = tree.Add(
      "hidraw0", "0003:04B4:F23F.0001", FakeSysfs::Uevent(0x04B4, 0xF23F), TransmitterDescriptor);
  tree.Add("hidraw1", "0003:046D:C31C.0002", std::nullopt, KeyboardDescriptor);
  tree.Add("hidraw2", "0003:046D:C31C.0003", "HID_ID=0003:0000046D\n", KeyboardDescriptor);
  tree.Add("hidraw3", "0003:046D:C31C.0004", "HID_ID=zz03:0000046D:0000C31C\n", KeyboardDescriptor);
  tree.Add("hidrawX", "0003:046D:C31C.0005", FakeSysfs::Uevent(0x046D, 0xC31C), KeyboardDescriptor);
  tree.Add("hidraw5", "0003:0001:0002.0006", "HID_ID=0003:00010000:00000002\n", KeyboardDescriptor);
  const std::string keyboard = tree.Add("hidraw10", "0003:046D:C31C.0007",
                                        FakeSysfs::Uevent(0x046D, 0xC31C), KeyboardDescriptor);

  device::LinuxHidBackend backend(tree.Sys(), tree.Dev());
  const auto devices = backend.Enumerate();

  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Identity, std::filesystem::canonical(transmitter).string());
  EXPECT_EQ(devices[0].VendorID, 0x04B4);
  EXPECT_EQ(devices[0].ProductID, 0xF23F);
  EXPECT_EQ(devices[0].Path, tree.Dev() + "/hidraw0");
  EXPECT_EQ(devices[1].Identity, std::filesystem::canonical(keyboard).string());
  EXPECT_EQ(devices[1].VendorID, 0x046D);
  EXPECT_EQ(devices[1].ProductID, 0xC31C);
  EXPECT_EQ(devices[1].Path, tree.Dev() + "/hidraw10");
  EXPECT_EQ(backend.OutputReportByteLength(devices[0]), 4u);
  EXPECT_EQ(backend.OutputReportByteLength(devices[1]), 2u);
}

TEST(LinuxListing, WithoutSysfsTheServicesCannotBeHad) {
  device::LinuxHidBackend backend("/nonexistent-sysfs", "/nonexistent-dev");
  EXPECT_FALSE(backend.Start([] {}));
  EXPECT_TRUE(backend.Enumerate().empty());
}

TEST(LinuxWrite, ABrokenPipeDoesNotEndTheProgram) {
  device::LinuxHidBackend backend;
  std::raise(SIGPIPE);  // what a write to a node without a reader raises
  SUCCEED();
}

// Open descriptors of this process that lead to `path`.
int DescriptorsOpenOn(const std::string& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == path) ++count;
  }
  return count;
}

std::vector<std::uint8_t> Drain(int fd) {
  std::vector<std::uint8_t> bytes(256);
  const ssize_t n = ::read(fd, bytes.data(), bytes.size());
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

// Waits for `count` bytes from the program's writer, or for it to close the node (fewer bytes).
std::vector<std::uint8_t> Read(int fd, std::size_t count) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::vector<std::uint8_t> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t n = ::read(fd, bytes.data() + filled, count - filled);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return bytes;
}

TEST(LinuxEndToEnd, TheWindowWritesTheTransmitterAndNothingElse) {
  testing_support::StartFromTheProgramsStart();
  FakeSysfs tree;
  tree.Add("hidraw0", "0003:046D:C31C.0001", FakeSysfs::Uevent(0x046D, 0xC31C), KeyboardDescriptor);
  tree.Add("hidraw1", "0003:04B4:F23F.0002", FakeSysfs::Uevent(0x04B4, 0xF23F),
           TransmitterDescriptor);
  const int keyboard = tree.MakeNode("hidraw0");
  const int transmitter = tree.MakeNode("hidraw1");
  if (transmitter < 0) GTEST_SKIP() << "fake nodes need a private mount namespace (root)";
  const std::string transmitterNode = tree.Dev() + "/hidraw1";
  testing_support::BoxWatcher boxes;

  {
    TForm1 window(std::make_unique<device::LinuxHidBackend>(tree.Sys(), tree.Dev()));
    window.Show(toolkit::TShowState::Normal);
    QApplication::processEvents();

    const Bytes announce = {0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x17, 0x00};
    Bytes twice = announce;
    twice.insert(twice.end(), announce.begin(), announce.end());
    EXPECT_EQ(Read(transmitter, twice.size()), twice);  // at the claim and at the end of the pass

    window.ScrollBar6->SetPosition(55);  // column 5, channel 5
    EXPECT_EQ(Read(transmitter, 4), (Bytes{0x00, 0x08, 0x04, 0xC8}));
    EXPECT_EQ(DescriptorsOpenOn(transmitterNode), 1);
  }
  EXPECT_TRUE(Read(transmitter, 1).empty());  // the writer closes the node with the window
  EXPECT_EQ(DescriptorsOpenOn(transmitterNode), 0);
  EXPECT_TRUE(Drain(keyboard).empty());
  EXPECT_EQ(DescriptorsOpenOn(tree.Dev() + "/hidraw0"), 0);
  EXPECT_TRUE(boxes.Shown.empty());
  ::close(keyboard);
  ::close(transmitter);
}

// What sits at the listed node's path is opened only when it is the listed device's node.
struct NodeCase {
  const char* name;
  // Replaces the transmitter's hidraw1 after the listing; the keyboard is at hidraw0.
  void (*replace)(FakeSysfs& tree);
};
void PrintTo(const NodeCase& param, std::ostream* out) {
  *out << param.name;
}

class ListedNode : public testing::TestWithParam<NodeCase> {};

// The system's listing as it was at the start, whatever the test puts at the nodes later: as a
// device replugged between a listing and the open that follows it. The test starts passes itself.
class StaleListing final : public device::HidBackend {
 public:
  explicit StaleListing(std::unique_ptr<device::HidBackend> system)
      : system_(std::move(system)), listing_(system_->Enumerate()) {}
  bool Start(std::function<void()> notify) override {
    Notify = std::move(notify);
    return true;
  }
  void Post(std::function<void()> call) override { system_->Post(std::move(call)); }
  std::vector<device::HidDeviceInfo> Enumerate() override { return listing_; }
  std::size_t OutputReportByteLength(const device::HidDeviceInfo& info) override {
    return system_->OutputReportByteLength(info);
  }
  std::unique_ptr<device::HidHandle> Open(const device::HidDeviceInfo& info,
                                          bool& accessDenied) override {
    return system_->Open(info, accessDenied);
  }
  std::string AccessRemedy(const device::HidDeviceInfo& info) const override {
    return system_->AccessRemedy(info);
  }
  bool HeldElsewhere(const device::HidDeviceInfo& info) override {
    return system_->HeldElsewhere(info);
  }

  std::function<void()> Notify;

 private:
  std::unique_ptr<device::HidBackend> system_;
  std::vector<device::HidDeviceInfo> listing_;
};

TEST_P(ListedNode, IsTheOnlyNodeOpened) {
  testing_support::StartFromTheProgramsStart();
  FakeSysfs tree;
  tree.Add("hidraw0", "0003:046D:C31C.0001", FakeSysfs::Uevent(0x046D, 0xC31C), KeyboardDescriptor);
  const int keyboard = tree.MakeNode("hidraw0");
  if (keyboard < 0) GTEST_SKIP() << "fake nodes need a private mount namespace (root)";
  // The transmitter is listed before its node is made: it is passed over, not claimed.
  tree.Add("hidraw1", "0003:04B4:F23F.0002", FakeSysfs::Uevent(0x04B4, 0xF23F),
           TransmitterDescriptor);
  const std::string target = tree.Dev() + "/target";
  std::ofstream{target};
  auto backend = std::make_unique<StaleListing>(
      std::make_unique<device::LinuxHidBackend>(tree.Sys(), tree.Dev()));
  StaleListing& system = *backend;
  testing_support::BoxWatcher boxes;

  TForm1 window(std::move(backend));
  window.Show(toolkit::TShowState::Normal);
  QApplication::processEvents();
  EXPECT_EQ(window.Attachment.HidDevice, nullptr);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Device is not found!"});

  // Something else sits at its node now; the next pass tries the transmitter again.
  GetParam().replace(tree);
  system.Notify();
  QApplication::processEvents();
  EXPECT_EQ(boxes.Texts().size(), 2u);  // the pass tried it, and found no transmitter to claim
  EXPECT_EQ(window.Attachment.HidDevice, nullptr);
  window.ScrollBar2->SetPosition(0);

  for (const char* path : {"/hidraw0", "/hidraw1", "/target"})
    EXPECT_EQ(DescriptorsOpenOn(tree.Dev() + path), 0) << path;
  EXPECT_TRUE(Drain(keyboard).empty());
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
  ::close(keyboard);
}

INSTANTIATE_TEST_SUITE_P(
    LinuxOpen, ListedNode,
    testing::Values(NodeCase{"AnotherDeviceTookTheNumber",
                             [](FakeSysfs& tree) {
                               tree.Remove("hidraw1");
                               tree.Add("hidraw1", "0003:046D:C31C.0003",
                                        FakeSysfs::Uevent(0x046D, 0xC31C), KeyboardDescriptor);
                               // The keyboard's own node, numbered as sysfs numbers hidraw1 now.
                               tree.BindNode("hidraw1", tree.Dev() + "/hidraw0");
                             }},
                    NodeCase{"ACharacterDeviceOfAnotherNumber",
                             [](FakeSysfs& tree) {
                               tree.BindNode("hidraw1", tree.Dev() + "/hidraw0");
                               tree.SetNumber("hidraw1", "245:1");
                             }},
                    NodeCase{"ARegularFile",
                             [](FakeSysfs& tree) {
                               std::filesystem::create_hard_link(tree.Dev() + "/target",
                                                                 tree.Dev() + "/hidraw1");
                             }},
                    NodeCase{"ASymbolicLink",
                             [](FakeSysfs& tree) {
                               std::filesystem::create_symlink(tree.Dev() + "/target",
                                                               tree.Dev() + "/hidraw1");
                             }},
                    NodeCase{"ALinkToTheKeyboard",
                             [](FakeSysfs& tree) {
                               std::filesystem::create_symlink(tree.Dev() + "/hidraw0",
                                                               tree.Dev() + "/hidraw1");
                               tree.SetNumber("hidraw1", tree.Number("hidraw0"));
                             }}),
    [](const auto& param) { return std::string(param.param.name); });

// Stops the node's output, so that the program's next write blocks as a wedged device's does, until
// Resume.
int Stop(const std::string& node) {
  const int terminal = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) ::tcflow(terminal, TCOOFF);
  return terminal;
}
void Resume(int terminal) {
  ::tcflow(terminal, TCOON);
  ::close(terminal);
}

// A fresh program's state, and one transmitter whose node the test reads.
class OneTransmitter : public testing::Test {
 protected:
  OneTransmitter() {
    testing_support::StartFromTheProgramsStart();
    tree.Add("hidraw0", "0003:04B4:F23F.0001", FakeSysfs::Uevent(0x04B4, 0xF23F),
             TransmitterDescriptor);
    device = tree.MakeNode("hidraw0");
  }
  void SetUp() override {
    if (device < 0) GTEST_SKIP() << "fake nodes need a private mount namespace (root)";
  }
  ~OneTransmitter() override { ::close(device); }

  FakeSysfs tree;
  int device = -1;
  const std::string node = tree.Dev() + "/hidraw0";
};

TEST_F(OneTransmitter, AStalledTransmitterFreezesNeitherTheWindowNorItsClosing) {
  testing_support::BoxWatcher boxes;
  const Bytes last = {0x00, 0x08, 0x00, 77};
  int stopped = -1;
  {
    TForm1 window(std::make_unique<device::LinuxHidBackend>(tree.Sys(), tree.Dev()));
    window.Show(toolkit::TShowState::Normal);
    QApplication::processEvents();
    ASSERT_EQ(Read(device, 16).size(), 16u);  // the two announcements

    stopped = Stop(node);
    ASSERT_GE(stopped, 0);
    // Each move returns although the device takes nothing.
    for (int move = 0; move < 3000; ++move)
      window.ScrollBar2->SetPosition(move % 2 == 0 ? 0 : 255);
    window.CheckBox1->SetChecked(false);
    window.CheckBox1->SetChecked(true);
    window.ScrollBar2->SetPosition(255 - 77);

    // The device wakes up: at most the report that was being written, then the channel's newest
    // level once, in its place before the commands, then the commands in their order.
    Resume(stopped);
    const Bytes size = {0x00, 0x10, 0x17, 0x00};
    std::vector<Bytes> reports;
    while (reports.size() < 3010 && (reports.empty() || reports.back() != size))
      reports.push_back(Read(device, 4));
    ASSERT_GE(reports.size(), 4u);
    ASSERT_LE(reports.size(), 5u) << "the levels that waited were not merged";
    EXPECT_EQ(std::vector<Bytes>(reports.end() - 4, reports.end()),
              (std::vector<Bytes>{last, {0x00, 0x02, 0x00, 0x00}, {0x00, 0x04, 0x00, 0x00}, size}));

    stopped = Stop(node);
    window.ScrollBar2->SetPosition(0);
  }  // the window closes while the writer is blocked

  // The writer ends once its blocked write returns, and closes the node: what waited is dropped.
  // The report may have been under way, or still waiting.
  Resume(stopped);
  const Bytes tail = Read(device, 8);
  EXPECT_TRUE(tail.empty() || tail == (Bytes{0x00, 0x08, 0x00, 0xFF}));
  EXPECT_EQ(DescriptorsOpenOn(node), 0);
  EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(OneTransmitter, ASecondWindowWaitsForTheTransmitterThatTheFirstHolds) {
  testing_support::BoxWatcher boxes;

  auto first =
      std::make_unique<TForm1>(std::make_unique<device::LinuxHidBackend>(tree.Sys(), tree.Dev()));
  first->Show(toolkit::TShowState::Normal);
  QApplication::processEvents();
  ASSERT_NE(first->Attachment.HidDevice, nullptr);
  ASSERT_EQ(Read(device, 16).size(), 16u);

  // Its own lock, its own open: as another process would be.
  TForm1 second(std::make_unique<device::LinuxHidBackend>(tree.Sys(), tree.Dev()));
  second.Show(toolkit::TShowState::Normal);
  QApplication::processEvents();
  EXPECT_EQ(second.Attachment.HidDevice, nullptr);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Device is not found!"});
  EXPECT_FALSE(second.Panel1->Enabled());

  first.reset();  // the first window closes, and its writer lets go of the node
  EXPECT_TRUE(QTest::qWaitFor([&] { return second.Attachment.HidDevice != nullptr; }, 10000));
  EXPECT_EQ(Read(device, 8), (Bytes{0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x17, 0x00}));
  EXPECT_EQ(boxes.Shown.size(), 1u);
}

}  // namespace
