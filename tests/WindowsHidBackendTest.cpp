#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/TJvHidDeviceController.h"
#include "device/windows/WindowsHidBackend.h"

namespace {

using device::HidApi;
using Report = std::vector<std::uint8_t>;

// The answers of the Windows calls for a set of devices, as recorded from the system, and what
// the backend did with them.
class RecordedHidApi final : public HidApi {
 public:
  // ReadWrite grants both kinds of access. QueryOnly grants a query but turns down read/write with
  // access denied. Nothing fails both without access denied, as for a device that has gone.
  enum class Opens { ReadWrite, QueryOnly, Refused, Nothing };
  // The defaults describe a working transmitter, so an entry of {} is one. The fixture fills
  // entries by position, so the order of the fields matters.
  struct Device {
    Opens opens = Opens::ReadWrite;
    bool attributes = true;  // HidD_GetAttributes answers
    std::uint16_t vendor = 0x04B4;
    std::uint16_t product = 0xF23F;
    std::size_t outputLength = 4;  // 0: HidP_GetCaps fails
    std::string serial{};
    std::string location{};
  };

  std::vector<std::string> paths;  // in the order SetupAPI lists them
  std::map<std::string, Device> devices;

  // Empty until WatchDevices is called; a test then calls it by hand to play a system
  // notification.
  std::function<void()> changed;  // what the backend asked to be told
  bool WatchDevices(std::function<void()> c) override {
    changed = std::move(c);
    return true;
  }
  // Calls are only kept here; the fake never runs them.
  std::vector<std::function<void()>> posted;
  void Post(std::function<void()> call) override { posted.push_back(std::move(call)); }
  std::vector<std::string> InterfacePaths() override { return paths; }

  Handle Open(const std::string& path, Access access, bool& accessDenied) override {
    std::lock_guard lock(mutex_);
    // A path without an entry in devices makes at() throw std::out_of_range.
    const Device& device = devices.at(path);
    const bool granted = device.opens == Opens::ReadWrite ||
                         (device.opens != Opens::Nothing && access == Access::Query);
    accessDenied = !granted && device.opens != Opens::Nothing;
    if (!granted) return nullptr;
    // The handle is the 1-based place in this list: the first open gives 1, which Index turns back
    // into 0. Entries are never removed, so a closed handle's number is not given out again.
    handles_.push_back(path);
    ++open_;
    return reinterpret_cast<Handle>(handles_.size());  // never null
  }
  bool GetAttributes(Handle handle, Attributes& attributes) override {
    const Device& device = devices.at(PathOf(handle));
    if (device.attributes) attributes = {device.vendor, device.product};
    return device.attributes;
  }
  std::string SerialNumber(Handle handle) override { return devices.at(PathOf(handle)).serial; }
  std::string LocationPath(const std::string& path) override { return devices.at(path).location; }
  bool GetOutputReportByteLength(Handle handle, std::size_t& length) override {
    length = devices.at(PathOf(handle)).outputLength;
    return length > 0;
  }
  device::HidHandle::WriteResult Write(Handle handle, const void* report,
                                       std::size_t length) override {
    std::lock_guard lock(mutex_);
    const auto* bytes = static_cast<const std::uint8_t*>(report);
    // Looks the path up directly: PathOf would lock mutex_ a second time on this thread, and
    // std::mutex is not recursive. The bytes are copied, so the record does not depend on the
    // caller's buffer.
    written_[handles_.at(Index(handle))].emplace_back(bytes, bytes + length);
    changed_.notify_all();
    return device::HidHandle::WriteResult::Done;
  }
  void Close(Handle /*handle*/) override {
    std::lock_guard lock(mutex_);
    --open_;
    changed_.notify_all();
  }

  // An identity not seen before reads as 0, which is free.
  std::map<std::string, int> takenBy;  // identity: 1 by this process, 2 by another
  Handle LockDevice(const std::string& identity) override {
    if (takenBy[identity] == 2) return nullptr;
    takenBy[identity] = 1;
    // This handle is a heap string, not a number from Open, so it must go to UnlockDevice, which
    // deletes it, and never to PathOf.
    return reinterpret_cast<Handle>(new std::string(identity));
  }
  void UnlockDevice(Handle taken) override {
    const std::unique_ptr<std::string> identity(static_cast<std::string*>(taken));
    takenBy[*identity] = 0;
  }
  bool HeldElsewhere(const std::string& identity) override { return takenBy[identity] == 2; }
  std::vector<std::string> watched;
  void WatchRelease(const std::string& identity) override { watched.push_back(identity); }

  // Waits until `count` reports reached the device at `path`, and gives them.
  std::vector<Report> WaitForWrites(const std::string& path, std::size_t count) {
    std::unique_lock lock(mutex_);
    // There is no time limit, so a report that never comes hangs the test. operator[] also creates
    // an empty entry for the path, which Written() would then show.
    changed_.wait(lock, [&] { return written_[path].size() >= count; });
    return written_[path];
  }
  void WaitAllClosed() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_ == 0; });
  }
  int OpenNow() {
    std::lock_guard lock(mutex_);
    return open_;
  }
  std::map<std::string, std::vector<Report>> Written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  static std::size_t Index(Handle handle) { return reinterpret_cast<std::size_t>(handle) - 1; }
  std::string PathOf(Handle handle) {
    std::lock_guard lock(mutex_);
    return handles_.at(Index(handle));
  }

  // Guards handles_, open_ and written_. The public fields are not covered.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> handles_;  // by handle
  int open_ = 0;
  std::map<std::string, std::vector<Report>> written_;
};

const std::string Transmitter =
    R"(\\?\HID#VID_04B4&PID_F23F#7&1A2B3C&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
const std::string Keyboard =
    R"(\\?\HID#VID_046D&PID_C31C&MI_00#7&2B&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}\KBD)";

class WindowsBackend : public testing::Test {
 protected:
  WindowsBackend() {
    api->paths = {"", Keyboard, Transmitter, "gone", "mute"};
    api->devices[Keyboard] = {RecordedHidApi::Opens::QueryOnly, true, 0x046D, 0xC31C, 2};
    api->devices[Transmitter] = {};
    api->devices["gone"] = {RecordedHidApi::Opens::Nothing};  // unplugged since the listing
    api->devices["mute"] = {RecordedHidApi::Opens::ReadWrite, false};
  }
  // Declared before backend, which is built from it. The constructor's body runs after both, so
  // the backend is made while the fake still lists nothing.
  std::shared_ptr<RecordedHidApi> api = std::make_shared<RecordedHidApi>();
  device::WindowsHidBackend backend{api};
};

TEST_F(WindowsBackend, ListsEveryDeviceThatTellsItsIdsAndClosesWhatItOpened) {
  const auto devices = backend.Enumerate();

  // "gone" cannot be opened, and "mute" opens but does not answer GetAttributes, so neither is
  // listed. The handle opened for "mute" must still be closed for the count below to be 0.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Path, Keyboard);  // through a query-only open: keyboards refuse the other
  EXPECT_EQ(devices[0].VendorID, 0x046D);
  EXPECT_EQ(devices[0].ProductID, 0xC31C);
  EXPECT_EQ(devices[1].Path, Transmitter);
  EXPECT_EQ(devices[1].VendorID, 0x04B4);
  EXPECT_EQ(devices[1].ProductID, 0xF23F);
  // Identity is the path in lower case, while Path keeps the case in which it was listed.
  EXPECT_EQ(devices[1].Identity,
            R"(\\?\hid#vid_04b4&pid_f23f#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})");
  // The keyboard refuses read/write, so its length can only be had through a query open.
  EXPECT_EQ(backend.OutputReportByteLength(devices[0]), 2u);
  EXPECT_EQ(backend.OutputReportByteLength(devices[1]), 4u);
  EXPECT_EQ(api->OpenNow(), 0);
  EXPECT_TRUE(api->Written().empty());
}

// --list-devices and --device name a transmitter on Windows as on Linux: by the port it is
// plugged into (its location path) and by its serial number.
TEST_F(WindowsBackend, NamesATransmitterByItsPortAndSerialNumber) {
  api->devices[Transmitter].location = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
  api->devices[Transmitter].serial = "0001";
  const auto transmitter = backend.Enumerate()[1];
  EXPECT_EQ(transmitter.Port, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)");
  EXPECT_EQ(transmitter.Serial, "0001");
  for (const char* id : {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", "0001", Transmitter.c_str()})
    EXPECT_TRUE(device::Names(transmitter, id)) << id;
  EXPECT_FALSE(device::Names(transmitter, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"));
  EXPECT_FALSE(device::Names(backend.Enumerate()[0], "0001"));  // the keyboard has no serial
  EXPECT_EQ(api->OpenNow(), 0);
}

TEST_F(WindowsBackend, TheSystemsDeviceNotificationsStartPasses) {
  int passes = 0;
  EXPECT_TRUE(backend.Start([&] { ++passes; }));
  ASSERT_TRUE(api->changed);
  api->changed();
  // Exactly one: Start alone runs no pass, and one notification runs one.
  EXPECT_EQ(passes, 1);
}

TEST_F(WindowsBackend, AnOutputLengthThatCannotBeHadIsZero) {
  // Attributes still answer, so the transmitter stays at index 1 of the listing.
  api->devices[Transmitter].outputLength = 0;
  EXPECT_EQ(backend.OutputReportByteLength(backend.Enumerate()[1]), 0u);
  // Built by hand because Enumerate leaves "gone" out; here the open itself fails.
  EXPECT_EQ(backend.OutputReportByteLength({"gone", 0x04B4, 0xF23F, "gone", {}, {}}), 0u);
}

TEST_F(WindowsBackend, WritesWholeReportsInOrderAndClosesAfterTheLast) {
  const auto devices = backend.Enumerate();
  // Starts as true so that the check below proves that Open cleared it.
  bool accessDenied = true;
  auto handle = backend.Open(devices[1], accessDenied);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(accessDenied);

  const Report enable = {0x00, 0x04, 0x00, 0x00};
  const Report level = {0x00, 0x08, 0x04, 0xC8};
  EXPECT_EQ(handle->Write(enable), device::HidHandle::WriteResult::Done);
  EXPECT_EQ(handle->Write(level), device::HidHandle::WriteResult::Done);
  EXPECT_EQ(api->WaitForWrites(Transmitter, 2), (std::vector<Report>{enable, level}));

  handle.reset();
  // Waits because the close may come after reset() has returned.
  api->WaitAllClosed();
  EXPECT_EQ(api->Written().count(Keyboard), 0u);
}

TEST_F(WindowsBackend, ADeviceIsHeldByOneProcessAtATime) {
  const auto transmitter = backend.Enumerate()[1];
  bool accessDenied = false;
  auto handle = backend.Open(transmitter, accessDenied);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->Lock());
  EXPECT_EQ(api->takenBy[transmitter.Identity], 1);
  EXPECT_FALSE(backend.HeldElsewhere(transmitter));
  handle.reset();
  EXPECT_EQ(api->takenBy[transmitter.Identity], 0);  // let go with the handle

  api->takenBy[transmitter.Identity] = 2;
  EXPECT_TRUE(backend.HeldElsewhere(transmitter));
  // Opening still succeeds while another process holds the device; only Lock tells. The temporary
  // handle is dropped at the end of the statement.
  EXPECT_FALSE(backend.Open(transmitter, accessDenied)->Lock());
  backend.WatchRelease(transmitter);
  EXPECT_EQ(api->watched, std::vector<std::string>{transmitter.Identity});
}

TEST_F(WindowsBackend, AnOpenRefusedForWantOfAccessSaysSo) {
  api->devices[Transmitter].opens = RecordedHidApi::Opens::QueryOnly;
  const auto devices = backend.Enumerate();
  ASSERT_EQ(devices.size(), 2u);  // still listed, through the query-only open
  bool accessDenied = false;
  EXPECT_EQ(backend.Open(devices[1], accessDenied), nullptr);
  EXPECT_TRUE(accessDenied);

  // The listing from before is used again, as if the device went away between listing and opening.
  // accessDenied is still true from the last call, so Open has to clear it.
  api->devices[Transmitter].opens = RecordedHidApi::Opens::Nothing;
  EXPECT_EQ(backend.Open(devices[1], accessDenied), nullptr);
  EXPECT_FALSE(accessDenied);
  EXPECT_EQ(api->OpenNow(), 0);
}

}  // namespace
