#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/BoxWatcher.h"
#include "tests/support/FakeHidBackend.h"
#include "tests/support/RecordingDevice.h"
#include "window/Unit1.h"

namespace testing_support {

inline constexpr std::uint16_t TransmitterVendor = 0x04B4;
inline constexpr std::uint16_t TransmitterProduct = 0xF23F;

// The unit's state lives as long as the process: each test starts it from the program's start.
void StartFromTheProgramsStart();

// A fresh main window over the in-memory device services, as the program creates it.
class FormFixture : public ::testing::Test {
 protected:
  FormFixture();
  ~FormFixture() override;

  // Creates the window; the controller's start-up notification waits in the queue.
  TForm1& CreateForm();
  // Creates the window and shows it, which runs the first activation.
  TForm1& ShowForm();
  // Delivers what is queued, as the event loop would.
  static void ProcessEvents();
  // What the operator does to the window through its frame: close it (true when it closed), or
  // restore it from its minimised state.
  bool CloseWindow();
  void RestoreWindow();

  // Plugs a device in (or out) and tells the program, as the system would.
  device::HidDeviceInfo Plug(const std::string& name, std::uint16_t vendor = TransmitterVendor,
                             std::uint16_t product = TransmitterProduct);
  void Unplug(const device::HidDeviceInfo& info);
  void NotifyAndProcess();

  const std::vector<Report>& WrittenTo(const device::HidDeviceInfo& info) {
    return world.Written[info.Identity];
  }

  FakeHidBackend::World world;
  BoxWatcher boxes;
  std::unique_ptr<TForm1> form;
};

// A shown window that holds a recording device, without device services.
class RecorderFixture : public FormFixture {
 protected:
  RecorderFixture();
  RecordingDevice device;
};

// Report bytes, for readable expectations.
Report Bytes(std::initializer_list<int> bytes);
Report LevelReport(int index, int level);
Report SizeReport(int size);
inline const Report Enable = {0x00, 0x04, 0x00, 0x00};
inline const Report Disable = {0x00, 0x02, 0x00, 0x00};
inline const Report Size24 = {0x00, 0x10, 0x17, 0x00};

}  // namespace testing_support
