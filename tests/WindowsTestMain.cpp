#include <gtest/gtest.h>

#include "toolkit/TApplication.h"

// Every test runs real Win32 controls, on the display that Wine is given.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  toolkit::TApplication application(argc, argv);
  toolkit::Application->SetTitle("USB transmitter");
  return RUN_ALL_TESTS();
}
