#include <gtest/gtest.h>

#include <cstdlib>

#include "toolkit/TApplication.h"

// Every test runs real Qt widgets, off screen unless the caller chose a platform.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  toolkit::TApplication application(argc, argv);
  toolkit::Application->SetTitle("USB transmitter");
  return RUN_ALL_TESTS();
}
