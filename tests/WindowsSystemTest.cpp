#include <gtest/gtest.h>

#include <memory>

#include "device/windows/SystemHidApi.h"
#include "device/windows/WindowsHidBackend.h"

namespace {

// The system's own calls: every device listed tells its IDs through an open that was closed again,
// and where no transmitter is plugged in, as under Wine, none is listed.
TEST(WindowsSystem, ListsNoTransmitterWhereNoneIsPluggedIn) {
  device::WindowsHidBackend backend(std::make_shared<device::SystemHidApi>());
  for (const auto& info : backend.Enumerate()) {
    EXPECT_FALSE(info.Path.empty());
    EXPECT_FALSE(info.VendorID == 0x04B4 && info.ProductID == 0xF23F) << info.Path;
  }
}

}  // namespace
