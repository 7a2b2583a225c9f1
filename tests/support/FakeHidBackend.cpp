/*
 * Plays the system's HID layer from a World that the test owns and changes directly. Every query
 * searches World::Present afresh, so adding or erasing an entry there is all it takes to plug or
 * unplug a device. Handles and backend hold references to that World, which must outlive them
 * both.
 */
#include "tests/support/FakeHidBackend.h"

#include <algorithm>

namespace testing_support {
namespace {

class FakeHandle final : public device::HidHandle {
 public:
  FakeHandle(FakeHidBackend::World& world, std::string identity)
      : world_(world), identity_(std::move(identity)) {}

  // Presence is checked on each write by identity, so a handle opened before an unplug starts
  // failing without being told. A replug under a new identity doesn't revive it.
  WriteResult Write(std::span<const std::uint8_t> report) override {
    const bool present =
        std::any_of(world_.Present.begin(), world_.Present.end(),
                    [this](const auto& d) { return d.Info.Identity == identity_; });
    if (!present) {  // as ENODEV after an unplug
      world_.WrittenWhileAbsent.push_back(identity_);
      return WriteResult::Failed;
    }
    world_.Written[identity_].emplace_back(report.begin(), report.end());
    return WriteResult::Done;
  }
  // Written in memory at once: the test reads the reports right after the step that sent them.
  bool WritesCanBlock() const override { return false; }

 private:
  FakeHidBackend::World& world_;
  std::string identity_;
};

}  // namespace

std::vector<device::HidDeviceInfo> FakeHidBackend::Enumerate() {
  std::vector<device::HidDeviceInfo> infos;
  for (const Device& d : world_.Present)
    infos.push_back(d.Info);
  return infos;
}

std::size_t FakeHidBackend::OutputReportByteLength(const device::HidDeviceInfo& info) {
  ++world_.LengthQueries;
  for (const Device& d : world_.Present) {
    if (d.Info.Identity == info.Identity) return d.OutputLength;
  }
  return 0;
}

// A null result has two meanings: with accessDenied true the device is present but refuses, with
// false it is absent. A device marked HeldElsewhere still opens, as that flag isn't consulted
// here.
std::unique_ptr<device::HidHandle> FakeHidBackend::Open(const device::HidDeviceInfo& info,
                                                        bool& accessDenied) {
  accessDenied = false;
  for (const Device& d : world_.Present) {
    if (d.Info.Identity != info.Identity) continue;
    accessDenied = !d.AcceptsOpen;
    if (!d.AcceptsOpen) return nullptr;
    world_.Opened.push_back(info.Identity);
    return std::make_unique<FakeHandle>(world_, info.Identity);
  }
  return nullptr;
}

device::HidDeviceInfo MakeInfo(const std::string& name, std::uint16_t vendor,
                               std::uint16_t product) {
  // One counter serves all names: MakeInfo for "a", "b" and "a" again gives "a#1", "b#2" and
  // "a#3". The two "a" devices share the path /dev/a but differ in identity.
  static int plugIns = 0;
  return {name + "#" + std::to_string(++plugIns), vendor, product, "/dev/" + name, "", ""};
}

bool FakeHidBackend::HeldElsewhere(const device::HidDeviceInfo& info) {
  return std::any_of(world_.Present.begin(), world_.Present.end(), [&](const Device& d) {
    return d.Info.Identity == info.Identity && d.HeldElsewhere;
  });
}

std::string FakeHidBackend::AccessRemedy(const device::HidDeviceInfo& /*info*/) const {
  return "Give this user access to the transmitter.";
}

}  // namespace testing_support
