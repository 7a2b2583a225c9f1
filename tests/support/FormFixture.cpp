/*
 * Builds a main window over an in-memory device world and drives it from a test. Changing the
 * world is silent: the window hears of a plug or unplug once NotifyAndProcess has run the
 * notification and the queue.
 */
#include "tests/support/FormFixture.h"

#include <algorithm>

#include "toolkit/TApplication.h"
#include "window/UnitState.h"

namespace testing_support {

void StartFromTheProgramsStart() {
  window::PacketSize = 0;
  window::FaderEventsEnabled = false;
  window::CurrentBlock = 0;
}

FormFixture::FormFixture() {
  StartFromTheProgramsStart();
}

FormFixture::~FormFixture() {
  // The form goes first, and what it left queued is delivered while the world and the box watcher
  // still exist.
  form.reset();
  ProcessEvents();
}

TForm1& FormFixture::CreateForm() {
  form = std::make_unique<TForm1>(std::make_unique<FakeHidBackend>(world));
  return *form;
}

TForm1& FormFixture::ShowForm() {
  CreateForm().Show(toolkit::TShowState::Normal);
  return *form;
}

void FormFixture::ProcessEvents() {
  toolkit::Application->ProcessMessages();
}

device::HidDeviceInfo FormFixture::Plug(const std::string& name, std::uint16_t vendor,
                                        std::uint16_t product) {
  device::HidDeviceInfo info = MakeInfo(name, vendor, product);
  world.Present.push_back({info});
  return info;
}

void FormFixture::Unplug(const device::HidDeviceInfo& info) {
  std::erase_if(world.Present, [&](const auto& d) { return d.Info.Identity == info.Identity; });
}

void FormFixture::NotifyAndProcess() {
  world.Notify();
  ProcessEvents();
}

RecorderFixture::RecorderFixture() {
  // Set before ShowForm, because the backend is built over this world and the first activation
  // runs there.
  world.ServicesAvailable = false;
  ShowForm();
  form->Attachment.HidDevice = &device;
}

Report LevelReport(int index, int level) {
  // Index 300 at level 5 gives 00 09 2C 05: the index's high bits share the command byte.
  return Bytes({0x00, 0x08 | (index >> 8), index & 0xFF, level});
}

Report SizeReport(int size) {
  // Sends size minus one, so 512 becomes 00 11 FF 00.
  return Bytes({0x00, 0x10 | ((size - 1) >> 8), (size - 1) & 0xFF, 0x00});
}

Report Bytes(std::initializer_list<int> bytes) {
  Report report;
  for (int b : bytes)
    report.push_back(static_cast<std::uint8_t>(b));
  return report;
}

}  // namespace testing_support
