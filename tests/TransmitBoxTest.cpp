/*
 * Drives the form's check box and compares the exact reports that reach a recording device, along
 * with the port's transmitting flag. A case points the form's attachment at the device, then
 * changes the box or calls its click handler; without that step nothing is recorded.
 */
#include <gtest/gtest.h>

#include "tests/support/FormFixture.h"
#include "tests/support/RecordingDevice.h"
#include "window/UnitState.h"

namespace {

using testing_support::Bytes;
using testing_support::Disable;
using testing_support::Enable;
using testing_support::RecordingDevice;
using testing_support::Report;

class TransmitBox : public testing_support::FormFixture {
 protected:
  TForm1& window = ShowForm();
  RecordingDevice device;
};

TEST_F(TransmitBox, CheckedAnnouncesEnableThenThePacketSize) {
  window.Attachment.HidDevice = &device;
  // The size goes out less one: 24 gives 23, 0x17, and 512 gives 511, 0x1FF, whose low byte is
  // 0xFF and whose ninth bit turns 0x10 into 0x11.
  for (const auto& [size, sizeReport] : {std::pair{24, Bytes({0x00, 0x10, 0x17, 0x00})},
                                         std::pair{512, Bytes({0x00, 0x11, 0xFF, 0x00})}}) {
    device.Writes.clear();
    window::PacketSize = static_cast<std::uint16_t>(size);
    // The handler is called directly because the box stays checked through both passes.
    window.CheckBox1Click(window.CheckBox1);
    EXPECT_EQ(device.Writes, (std::vector<Report>{Enable, sizeReport})) << "size " << size;
    EXPECT_TRUE(window.Port.Transmitting());
  }
}

TEST_F(TransmitBox, TogglingByTheOperatorSendsEachState) {
  window.Attachment.HidDevice = &device;
  window.CheckBox1->SetChecked(false);
  EXPECT_EQ(device.Writes, std::vector<Report>{Disable});
  EXPECT_FALSE(window.Port.Transmitting());
  window.CheckBox1->SetChecked(true);
  EXPECT_EQ(device.Writes, (std::vector<Report>{Disable, Enable, testing_support::Size24}));
}

TEST_F(TransmitBox, WithoutADeviceOnlyTheFlagFollows) {
  // No device is attached here, so the flag must change without a write and without a message box.
  window.CheckBox1->SetChecked(false);
  EXPECT_FALSE(window.Port.Transmitting());
  window.CheckBox1->SetChecked(true);
  EXPECT_TRUE(window.Port.Transmitting());
  EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(TransmitBox, PacketSizeZeroGoesOutAsTheSmallestSize) {
  window.Attachment.HidDevice = &device;
  window::PacketSize = 0;
  window.CheckBox1Click(window.CheckBox1);
  EXPECT_EQ(device.Writes, (std::vector<Report>{Enable, testing_support::Size24}));
}

TEST_F(TransmitBox, AFailedWriteLeavesTheStateAndTheNextReportGoesOut) {
  RecordingDevice failing;
  failing.FailWrites = true;
  window.Attachment.HidDevice = &failing;
  window.CheckBox1->SetChecked(false);
  EXPECT_EQ(failing.Writes, std::vector<Report>{Disable});  // tried, and it failed
  EXPECT_FALSE(window.Port.Transmitting());
  // The new device sees only the enable and the size: the disable that failed is not sent again.
  window.Attachment.HidDevice = &device;
  window.CheckBox1->SetChecked(true);
  EXPECT_EQ(device.Writes, (std::vector<Report>{Enable, testing_support::Size24}));
  EXPECT_TRUE(boxes.Shown.empty());
}

}  // namespace
