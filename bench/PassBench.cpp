/*
 * Times what the controller does when its backend reports a change but the devices are the same as
 * before, over fake sysfs trees of 1 to 1000 hidraw nodes. DevicePass drives a real controller
 * over the Linux backend and sets off each pass by calling the notification that Tapped saved when
 * the backend was started. DevicePassFloor makes just the file system calls on the same kind of
 * tree, so the gap between the two is the cost of the listing and matching code.
 */
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <array>
#include <climits>
#include <memory>

#include "device/TJvHidDeviceController.h"
#include "device/linux/LinuxHidBackend.h"
#include "tests/support/FakeSysfs.h"

namespace {

using testing_support::FakeSysfs;

// The Linux backend, with the notification that it hands the controller kept at hand.
class Tapped final : public device::HidBackend {
 public:
  explicit Tapped(const FakeSysfs& tree) : inner_(tree.Sys(), tree.Dev()) {}
  bool Start(std::function<void()> notify) override {
    // Copied before the move below, which may leave the parameter empty.
    Notify = notify;
    return inner_.Start(std::move(notify));
  }
  void Post(std::function<void()> call) override { inner_.Post(std::move(call)); }
  std::vector<device::HidDeviceInfo> Enumerate() override { return inner_.Enumerate(); }
  std::size_t OutputReportByteLength(const device::HidDeviceInfo& info) override {
    return inner_.OutputReportByteLength(info);
  }
  std::unique_ptr<device::HidHandle> Open(const device::HidDeviceInfo& info,
                                          bool& accessDenied) override {
    return inner_.Open(info, accessDenied);
  }
  std::string AccessRemedy(const device::HidDeviceInfo& info) const override {
    return inner_.AccessRemedy(info);
  }
  // Empty until Start runs; calling it before then would throw std::bad_function_call.
  std::function<void()> Notify;

 private:
  device::LinuxHidBackend inner_;
};

std::unique_ptr<FakeSysfs> TreeOf(int devices) {
  auto tree = std::make_unique<FakeSysfs>();
  for (int i = 0; i < devices; ++i) {
    char name[32];
    // Numbered from 1 in hex, so the names stay distinct: device 0 ends in .0001 and device 999 in
    // .03E8.
    std::snprintf(name, sizeof name, "0003:046D:C31C.%04X", i + 1);
    tree->Add("hidraw" + std::to_string(i), name, FakeSysfs::Uevent(0x046D, 0xC31C),
              FakeSysfs::TransmitterDescriptor());
  }
  return tree;
}

// A pass that finds the same devices as the one before: listing and matching, no events.
void DevicePass(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  // Declared before the controller so that it is destroyed after it, and the backend never
  // outlives its tree.
  const auto tree = TreeOf(devices);
  auto backend = std::make_unique<Tapped>(*tree);
  // Taken before the move: the unique_ptr changes hands, but the object stays where it is.
  Tapped& tapped = *backend;
  device::TJvHidDeviceController controller(std::move(backend));
  QApplication::processEvents();  // the start-up pass lists them all
  for (auto _ : state)
    tapped.Notify();
  // Counting devices rather than passes gives a rate per device, comparable between tree sizes.
  state.SetItemsProcessed(state.iterations() * devices);
}
BENCHMARK(DevicePass)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

// What any listing must do per device: resolve its link and read its uevent.
void DevicePassFloor(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  const auto tree = TreeOf(devices);
  const std::string classDir = tree->Sys() + "/class/hidraw";
  // realpath needs room for PATH_MAX bytes when the caller supplies the buffer.
  std::array<char, PATH_MAX> resolved{};
  std::array<char, 4096> buffer{};
  for (auto _ : state) {
    DIR* dir = ::opendir(classDir.c_str());
    while (const dirent* entry = ::readdir(dir)) {
      // Skips "." and "..", which are no devices.
      if (entry->d_name[0] == '.') continue;
      const std::string link = classDir + "/" + entry->d_name + "/device";
      benchmark::DoNotOptimize(::realpath(link.c_str(), resolved.data()));
      const int fd =
          ::open((std::string(resolved.data()) + "/uevent").c_str(), O_RDONLY | O_CLOEXEC);
      benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
      ::close(fd);
    }
    ::closedir(dir);
  }
  state.SetItemsProcessed(state.iterations() * devices);
}
BENCHMARK(DevicePassFloor)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
